#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CIPSocket;

// The connection threads of the process: at most a fixed number run at once, each one's socket is
// known so that a stop can wake it, and a stop waits until none runs any more.
class CConnectionPool
{
public:
    static CConnectionPool& Instance();

    // Accept new connections again, with at most maxConnections threads at once.
    void Open(int maxConnections);
    // Waits until a thread may start; false when stop was raised meanwhile.
    bool WaitForSlot(const std::atomic<int>& stop);
    // Runs ConnectionThreadProc on a thread of its own, which takes the socket.
    void Launch(CIPSocket* socket);
    // Wakes WaitForSlot to look at its stop flag.
    void Wake();
    // Refuses connections that have not reached their handler, wakes their reads and waits until no
    // connection thread runs.
    void Close();

    // Connection side: Enter before reading (false: refused), MayHandle before the handler (false:
    // stopping, close without a reply), Leave before the socket is released.
    bool Enter(CIPSocket* socket);
    bool MayHandle();
    void Leave(CIPSocket* socket);

private:
    void Finished(long long id);
    void JoinFinished(std::unique_lock<std::mutex>& lock);

    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int maxConnections = 64;
    bool stopping = false;
    std::set<CIPSocket*> sockets;
    std::map<long long, std::thread> threads;
    long long nextId = 0;
    std::vector<std::thread> finished;
};
