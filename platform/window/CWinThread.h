#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

using AFX_THREADPROC = unsigned (*)(void*);

// A worker thread that never deletes itself: its owner waits for it (Wait) and deletes it. The
// destructor waits too when nobody did. Destroying it on its own thread is a fault and aborts.
class CWinThread
{
public:
    CWinThread(AFX_THREADPROC procedure, void* parameter, int priority);
    ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // WaitForSingleObject(handle, INFINITE); returns at once after the first time.
    void Wait();
    // The procedure has returned.
    bool IsFinished() const { return finished.load(std::memory_order_acquire); }
    unsigned GetExitCode() const { return exitCode.load(std::memory_order_acquire); }
    std::thread::id GetThreadId() const { return thread.get_id(); }

private:
    std::atomic<bool> finished{false};
    std::atomic<unsigned> exitCode{0};
    std::mutex joinLock;
    std::thread thread; // last: starts once the members above exist
};

// Starts procedure(parameter) on a new thread; null when the thread cannot be made. Priorities
// above normal are asked of the system and kept normal when it refuses.
std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC procedure, void* parameter,
                                           int priority = THREAD_PRIORITY_NORMAL);
