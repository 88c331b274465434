#include "server/http/CConnectionPool.h"

#include "server/http/CIPSocket.h"
#include "server/http/HttpEngine.h"

#include <sys/socket.h>

CConnectionPool& CConnectionPool::Instance()
{
    // Never destroyed: connection threads may still be finishing when static objects go.
    static CConnectionPool* pool = new CConnectionPool;
    return *pool;
}

void CConnectionPool::Open(int connections)
{
    std::lock_guard<std::mutex> guard(lock);
    maxConnections = connections > 0 ? connections : 1;
    stopping = false;
}

bool CConnectionPool::WaitForSlot(const std::atomic<int>& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    JoinFinished(guard);
    changed.wait(guard, [&] { return stop || stopping || running < maxConnections; });
    return !stop && !stopping;
}

void CConnectionPool::Launch(CIPSocket* socket)
{
    std::lock_guard<std::mutex> guard(lock);
    const long long id = nextId++;
    try {
        // The entry exists before the thread does, and the thread finds it under the lock held here.
        std::thread& slot = threads[id];
        try {
            slot = std::thread([this, socket, id] {
                ConnectionThreadProc(socket);
                Finished(id);
            });
        } catch (...) {
            threads.erase(id);
            throw;
        }
        ++running;
    } catch (...) {
        delete socket;
    }
}

void CConnectionPool::Finished(long long id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = threads.find(id);
    finished.push_back(std::move(found->second));
    threads.erase(found);
    --running;
    changed.notify_all();
}

void CConnectionPool::JoinFinished(std::unique_lock<std::mutex>& guard)
{
    std::vector<std::thread> done;
    done.swap(finished);
    guard.unlock();
    for (std::thread& thread : done)
        thread.join();
    guard.lock();
}

void CConnectionPool::Wake()
{
    std::lock_guard<std::mutex> guard(lock);
    changed.notify_all();
}

void CConnectionPool::Close()
{
    std::unique_lock<std::mutex> guard(lock);
    stopping = true;
    for (CIPSocket* socket : sockets)
        shutdown(socket->handle, SHUT_RD);
    changed.notify_all();
    changed.wait(guard, [&] { return running == 0; });
    JoinFinished(guard);
}

bool CConnectionPool::Enter(CIPSocket* socket)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return false;
    sockets.insert(socket);
    return true;
}

bool CConnectionPool::MayHandle()
{
    std::lock_guard<std::mutex> guard(lock);
    return !stopping;
}

void CConnectionPool::Leave(CIPSocket* socket)
{
    std::lock_guard<std::mutex> guard(lock);
    sockets.erase(socket);
}
