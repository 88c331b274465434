/*
 * Runs the HTTP listener on its own thread. Start launches ListenerThreadProc and blocks on
 * settledChanged until the thread calls Settle: either with a failure text, or after the server
 * socket exists, the connection pool is open and the port is published. The thread then accepts
 * connections and queues each in the pool, while the pool has room and stop is clear. Stop sets
 * stop, calls Shutdown on the server and wakes the pool so the loop can leave its waits, then
 * joins the thread and deletes the server. Report keeps the last failure and passes it to onError.
 */
#include "server/http/CListenerThread.h"

#include "server/http/CConnectionPool.h"
#include "server/http/HttpEngine.h"
#include "server/http/SocketServer.h"

CListenerThread::~CListenerThread()
{
    Stop();
}

bool CListenerThread::Start()
{
    if (thread)
        return false;
    {
        std::lock_guard<std::mutex> guard(lock);
        settled = false;
        port = 0;
        error.clear();
    }
    // Cleared before the thread exists, so a flag left by an earlier Stop cannot end the new loop
    // at once.
    stop = 0;
    try {
        thread = new std::thread([this] { ListenerThreadProc(this); });
    } catch (...) {
        Report("Could not start the listener thread");
        return false;
    }
    std::unique_lock<std::mutex> guard(lock);
    // Settle sets settled on both success and failure, so this wait always ends; the error text is
    // what tells the two apart.
    settledChanged.wait(guard, [&] { return settled; });
    return error.empty();
}

void CListenerThread::Stop()
{
    if (!thread)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = 1;
        if (SocketServer* listening = server)
            listening->Shutdown();
    }
    // The listener thread may be blocked in WaitForRoom; waking the pool lets it see stop and
    // leave the loop.
    CConnectionPool::Instance().Wake();
    thread->join();
    delete thread;
    thread = nullptr;
    // Deleted only after the join, because the thread uses the server until it returns.
    delete server.exchange(nullptr);
    CConnectionPool::Instance().Close();
    std::lock_guard<std::mutex> guard(lock);
    port = 0;
}

int CListenerThread::Port() const
{
    std::lock_guard<std::mutex> guard(lock);
    return port;
}

std::string CListenerThread::Error() const
{
    std::lock_guard<std::mutex> guard(lock);
    return error;
}

void CListenerThread::Settle(const char* failure)
{
    if (failure)
        Report(failure);
    std::lock_guard<std::mutex> guard(lock);
    settled = true;
    settledChanged.notify_all();
}

void CListenerThread::Report(const char* failure)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        error = failure;
    }
    // Called outside the lock, so onError may call Error or Port without blocking on the mutex
    // this thread would still hold.
    try {
        if (onError)
            onError(failure);
    } catch (...) {
        // The owner's report must not take the listener thread down with it.
    }
}

unsigned ListenerThreadProc(void* argument)
{
    auto* listener = static_cast<CListenerThread*>(argument);
    SocketServer* listening = nullptr;
    try {
        listening = new SocketServer();
    } catch (const char* text) {
        listener->Settle(text);
        return 0;
    } catch (...) {
        listener->Settle("INVALID_SOCKET");
        return 0;
    }
    CConnectionPool& pool = CConnectionPool::Instance();
    // The server is not yet published here, so this path must delete it itself.
    if (!pool.Open(RegisteredHttpLimits())) {
        delete listening;
        listener->Settle("Could not start the connection threads");
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(listener->lock);
        listener->server = listening;
        listener->port = listening->Port();
    }
    // Settles only after server and port are stored, so when Start returns true, Port already
    // gives the bound port.
    listener->Settle(nullptr);

    try {
        while (!listener->stop && pool.WaitForRoom(listener->stop)) {
            if (CIPSocket* connection = listening->Accept())
                pool.Queue(connection);
        }
    } catch (const char* text) {
        listener->Report(text);
    } catch (...) {
        listener->Report("Invalid Socket");
    }
    return 0;
}
