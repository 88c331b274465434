/*
 * Runs the pool of connection threads that take accepted sockets from the listener. The listener
 * calls WaitForRoom, then Queue, which puts the socket on the waiting deque and wakes a thread.
 * Work waits until Take finds a socket whose address is under its share, runs the connection
 * procedure outside the lock and loops; the connection calls Leave to give the slot back. One
 * mutex guards the queue, the per-address counts and the reading set. Close raises stopping under
 * that mutex, wakes every wait and joins the threads.
 */
#include "server/http/CConnectionPool.h"

#include "server/http/CIPSocket.h"
#include "server/http/HttpEngine.h"

#include <sys/socket.h>

#include <algorithm>

CConnectionPool& CConnectionPool::Instance()
{
    // Never destroyed: connection threads may still be finishing when static objects go.
    static CConnectionPool* pool = new CConnectionPool;
    return *pool;
}

bool CConnectionPool::Open(const HttpLimits& limits)
{
    const int count = std::max(1, limits.maxConnections);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Reset so that a pool opened again after Close serves again and cuts off nothing.
        stopping = false;
        cutOff = std::chrono::steady_clock::time_point::max().time_since_epoch().count();
        stopGraceMs = std::max(0, limits.stopGraceMs);
        // Example: 8 connections and 3 per address give a share of 3; a per-address limit of 0 or
        // less gives all 8.
        share = limits.maxConnectionsPerAddress > 0 ? std::min(limits.maxConnectionsPerAddress, count) : count;
        maxWaiting = std::max(1, limits.maxWaiting);
        maxWaitingPerAddress = limits.maxWaitingPerAddress > 0 ? limits.maxWaitingPerAddress : maxWaiting;
    }
    // Without a writer, the connection threads finish every reply themselves.
    writer.Open(limits.maxReplies, limits.maxRepliesPerAddress);
    threads.reserve(static_cast<std::size_t>(count));
    try {
        while (static_cast<int>(threads.size()) < count)
            threads.emplace_back([this] { Work(); });
    } catch (...) {
        // Fewer threads than asked for still serve.
    }
    return !threads.empty();
}

bool CConnectionPool::WaitForRoom(const std::atomic<int>& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    room.wait(guard, [&] { return stop || stopping || static_cast<int>(waiting.size()) < maxWaiting; });
    return !stop && !stopping;
}

void CConnectionPool::Queue(CIPSocket* socket)
{
    bool takeable = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // operator[] adds an empty entry for a new address. When the socket is refused, Count with
        // no change drops that entry again if it has nothing running or waiting.
        Address& address = addresses[socket->peer.sin_addr.s_addr];
        if (!stopping && address.waiting < maxWaitingPerAddress) {
            ++address.waiting;
            waiting.push_back(socket);
            // Cleared once queued, so the delete after the lock closes only a refused socket.
            socket = nullptr;
            // While its address holds its share, the thread that ends one of them takes it: waking
            // another would be for nothing.
            takeable = address.running < share;
        } else {
            Count(socket->peer.sin_addr.s_addr, 0, 0);
        }
    }
    // Woken outside the lock, so that the thread woken does not wait for it at once.
    if (takeable)
        work.notify_one();
    delete socket;
}

CIPSocket* CConnectionPool::Take()
{
    for (auto at = waiting.begin(); at != waiting.end(); ++at) {
        Address& address = addresses[(*at)->peer.sin_addr.s_addr];
        if (address.running < share) {
            CIPSocket* socket = *at;
            waiting.erase(at);
            --address.waiting;
            ++address.running;
            sockets.insert(socket);
            // The queue just got shorter, so the listener may have room again.
            room.notify_one();
            return socket;
        }
    }
    return nullptr;
}

void CConnectionPool::Count(std::uint32_t key, int running, int waitingChange)
{
    auto found = addresses.find(key);
    found->second.running += running;
    found->second.waiting += waitingChange;
    if (found->second.running == 0 && found->second.waiting == 0)
        addresses.erase(found);
}

void CConnectionPool::Work()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        CIPSocket* socket = nullptr;
        // The predicate runs under the lock and tests stopping first, so once stopping is set a
        // thread returns without taking another socket.
        work.wait(guard, [&] { return stopping || (socket = Take()) != nullptr; });
        if (!socket)
            return;
        guard.unlock();
        ConnectionThreadProc(socket);
        guard.lock();
    }
}

void CConnectionPool::Wake()
{
    std::lock_guard<std::mutex> guard(lock);
    room.notify_all();
}

void CConnectionPool::Close()
{
    std::vector<CIPSocket*> refused;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        cutOff = (std::chrono::steady_clock::now() + std::chrono::milliseconds(stopGraceMs)).time_since_epoch().count();
        for (CIPSocket* socket : sockets)
            shutdown(socket->handle, SHUT_RD);
        refused.assign(waiting.begin(), waiting.end());
        waiting.clear();
        for (CIPSocket* socket : refused)
            Count(socket->peer.sin_addr.s_addr, 0, -1);
        work.notify_all();
        room.notify_all();
    }
    // Deleted outside the lock; their counts were already taken back under it.
    for (CIPSocket* socket : refused)
        delete socket;
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    writer.Close();
}

std::chrono::steady_clock::time_point CConnectionPool::CutOff() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cutOff.load()));
}

bool CConnectionPool::MayHandle() const
{
    return !stopping;
}

void CConnectionPool::Leave(CIPSocket* socket)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only a socket still in the set is counted down, so a second Leave for it changes nothing.
    if (sockets.erase(socket))
        Count(socket->peer.sin_addr.s_addr, -1, 0);
}
