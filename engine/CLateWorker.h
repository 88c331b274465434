#pragma once

#include "engine/CRoomModel.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Computes late responses (CRoomModel::LateWork) on a thread of its own, for an owner thread
// that must not wait for them (the server's GUI thread).
//
// What runs where: Submit, Abandon, Take, Pending and Stop on the owner's thread; Compute on the
// worker thread, which touches nothing but the work it was handed (its own copy of what the
// image method reads). Only the newest response is wanted: Submit and Abandon drop a job still
// waiting and tell the running one to stop (its cancel flag, checked between rows of the
// lattice), so a newer request never waits for an older computation, and Stop waits for one row
// at most. A job that ends unwanted is dropped on the worker thread; one that ends wanted calls
// `finished` there (which may only post a message), and the owner then Takes it. Take hands over
// nothing that a later Submit or Abandon has made stale.
class CLateWorker
{
public:
    explicit CLateWorker(std::function<void()> finished);
    ~CLateWorker();
    CLateWorker(const CLateWorker&) = delete;
    CLateWorker& operator=(const CLateWorker&) = delete;

    // Computes work in place of anything submitted before. The thread starts with the first.
    void Submit(std::unique_ptr<CRoomModel::LateWork> work);
    // What was submitted is no longer wanted.
    void Abandon();
    // The newest submission, computed, once; null while it is still computed, and when it was
    // taken, abandoned or superseded.
    std::unique_ptr<CRoomModel::LateWork> Take();
    // A submission that is neither taken nor abandoned: its response is still to come.
    bool Pending() const;
    // Abandons everything and ends the thread; nothing is computed afterwards.
    void Stop();

private:
    void Run();
    // Under lock: tells a running job that it is no longer wanted.
    void CancelRunning();

    std::function<void()> finished;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
    unsigned newest = 0; // ticket of the last Submit or Abandon
    bool pending = false;
    std::unique_ptr<CRoomModel::LateWork> waiting; // ticket newest
    bool running = false;
    std::atomic<bool> cancel{false}; // the running job's
    std::unique_ptr<CRoomModel::LateWork> done;
    unsigned doneTicket = 0;
};
