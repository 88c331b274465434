#pragma once

#include "server/http/CReplyWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

class CIPSocket;
struct HttpLimits;

// The connection threads of the process, started once with the listener and reused: each runs the
// connection procedure for one accepted socket after another. Accepted sockets wait in a queue for
// a free thread; connections from one client address hold at most a share of the threads, so
// that a client opening many slow connections leaves the others to everybody else. A reply that
// its reader does not take at once is finished by the pool's writer, which holds no connection
// thread for it. Every reading socket is known so that a stop can wake it, and a stop waits for
// every thread: handlers finish, and replies still waiting for a reader a short grace after the
// stop are cut, so that a stop ends soon whatever the clients do.
class CConnectionPool
{
public:
    static CConnectionPool& Instance();

    // Starts the connection threads for the limits given; false when not one could be started.
    bool Open(const HttpLimits& limits);
    // Listener side: waits until there is room for another accepted socket; false when stop was
    // raised meanwhile.
    bool WaitForRoom(const std::atomic<int>& stop);
    // Hands an accepted socket to the next free thread, or closes it without a reply when its
    // address already has too many waiting.
    void Queue(CIPSocket* socket);
    // Wakes WaitForRoom to look at its stop flag.
    void Wake();
    // Closes the waiting sockets, wakes the reads of those that have not reached their handler,
    // lets the handlers finish and waits for every connection thread and the writer.
    void Close();
    // Finishes the replies that their readers take slowly.
    CReplyWriter& Writer() { return writer; }
    // When replies still being written are given up: the stop's time plus its grace; never while
    // the pool serves.
    std::chrono::steady_clock::time_point CutOff() const;

    // Connection side: MayHandle before the handler (false: stopping, close without a reply), Leave
    // before the socket is released.
    bool MayHandle() const;
    void Leave(CIPSocket* socket);

private:
    struct Address {
        int running = 0;
        int waiting = 0;
    };

    void Work();
    // The first waiting socket whose address holds less than its share, now counted as reading; or null.
    CIPSocket* Take();
    // Changes the counts of an address and drops it when it has neither running nor waiting sockets.
    void Count(std::uint32_t address, int running, int waiting);

    std::mutex lock;
    std::condition_variable work;  // connection threads wait for a socket
    std::condition_variable room;  // the listener waits for room in the queue
    std::atomic<bool> stopping{false}; // written under the lock
    std::atomic<std::chrono::steady_clock::rep> cutOff{std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    int stopGraceMs = 0;
    int maxWaiting = 0;
    int maxWaitingPerAddress = 0;
    int share = 0;
    std::deque<CIPSocket*> waiting;
    std::unordered_map<std::uint32_t, Address> addresses;
    std::set<CIPSocket*> sockets; // taken and not yet left: a stop wakes their reads
    std::vector<std::thread> threads;
    CReplyWriter writer;
};
