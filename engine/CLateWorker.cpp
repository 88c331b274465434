/*
 * Runs late-response jobs one at a time on a worker thread and keeps only the newest. Submit and
 * Abandon each raise the ticket `newest`, replace or drop the waiting job and set `cancel` for a
 * running one. Run takes the waiting job with the ticket of that moment, computes it with the lock
 * released, and keeps it as `done` only if no later Submit or Abandon has changed the ticket. Take
 * hands `done` over only while its ticket is still the newest and the submission is pending.
 */
#include "engine/CLateWorker.h"

#include <utility>

CLateWorker::CLateWorker(std::function<void()> finished) : finished(std::move(finished)) {}

CLateWorker::~CLateWorker()
{
    Stop();
}

void CLateWorker::CancelRunning()
{
    if (running)
        cancel = true;
}

void CLateWorker::Submit(std::unique_ptr<CRoomModel::LateWork> work)
{
    // Declared before the lock guard, so the replaced job is destroyed after the lock is released.
    std::unique_ptr<CRoomModel::LateWork> dropped;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping)
            return;
        ++newest;
        pending = true;
        CancelRunning();
        dropped = std::move(waiting);
        waiting = std::move(work);
        if (!thread.joinable())
            thread = std::thread(&CLateWorker::Run, this);
    }
    wake.notify_one();
}

void CLateWorker::Abandon()
{
    // Both are declared before the guard, so the jobs they take are freed after the lock is
    // released.
    std::unique_ptr<CRoomModel::LateWork> dropped;
    std::unique_ptr<CRoomModel::LateWork> stale;
    std::lock_guard<std::mutex> hold(lock);
    ++newest;
    pending = false;
    CancelRunning();
    dropped = std::move(waiting);
    stale = std::move(done);
}

std::unique_ptr<CRoomModel::LateWork> CLateWorker::Take()
{
    std::lock_guard<std::mutex> hold(lock);
    // A ticket mismatch means a later Submit or Abandon came after this job; `pending` false means
    // it was abandoned or already taken.
    if (done == nullptr || doneTicket != newest || !pending)
        return nullptr;
    pending = false;
    return std::move(done);
}

bool CLateWorker::Pending() const
{
    std::lock_guard<std::mutex> hold(lock);
    return pending;
}

void CLateWorker::Stop()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        pending = false;
        CancelRunning();
        waiting.reset();
        done.reset();
    }
    wake.notify_one();
    if (thread.joinable())
        thread.join();
}

void CLateWorker::Run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        // The predicate covers spurious wakeups and a job submitted before the thread first waits.
        wake.wait(hold, [this] { return stopping || waiting != nullptr; });
        if (stopping)
            return;
        std::unique_ptr<CRoomModel::LateWork> work = std::move(waiting);
        const unsigned ticket = newest;
        // Cleared here, so a cancel meant for an earlier job does not reach this one.
        cancel = false;
        running = true;
        hold.unlock();
        work->Compute(&cancel);
        hold.lock();
        running = false;
        if (stopping || ticket != newest) {
            // Unwanted: freed without the lock.
            hold.unlock();
            work.reset();
            hold.lock();
            continue;
        }
        done = std::move(work);
        doneTicket = ticket;
        hold.unlock();
        // Called with the lock released, so a callback that calls Take or Pending does not
        // deadlock.
        finished();
        hold.lock();
    }
}
