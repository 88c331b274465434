#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SocketServer;

// The HTTP listener: one thread accepting connections on the registered port and handing each to a
// connection thread of its own.
class CListenerThread
{
public:
    std::thread* thread = nullptr;          // null while none runs
    std::atomic<int> stop{0};               // 1 asks the listener to end
    std::atomic<SocketServer*> server{nullptr}; // owned; null while none exists

    // Called on the listener thread with the text of a failure that ends the listener (the port
    // cannot be bound, accepting failed); set before Start.
    std::function<void(const std::string&)> onError;

    CListenerThread() = default;
    CListenerThread(const CListenerThread&) = delete;
    CListenerThread& operator=(const CListenerThread&) = delete;
    ~CListenerThread();

    // Starts the listener thread and waits until it listens (true) or has failed (false, Error
    // tells why). The port, handler and document must be registered first.
    bool Start();
    // Ends the listener, then waits for the connection threads: those that have not reached the
    // handler are closed without a reply, those in it finish their reply, which is cut once the
    // grace after the stop has passed (HttpLimits::stopGraceMs) and its reader still lags.
    void Stop();
    // The port listened on (useful when port 0 was registered); 0 when not listening.
    int Port() const;
    // The last failure reported, empty when none.
    std::string Error() const;

private:
    friend unsigned ListenerThreadProc(void* listener);
    void Settle(const char* failure);
    void Report(const char* failure);

    mutable std::mutex lock;
    std::condition_variable settledChanged;
    bool settled = false;
    int port = 0;
    std::string error;
};

// Procedure of the listener thread; the argument is the CListenerThread. Returns 0.
unsigned ListenerThreadProc(void* listener);
