#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work handed to the GUI thread from any thread, for the programs' window messages.
// - Post returns at once; posted work runs in FIFO order (calls and posts share the queue).
// - Call waits until the GUI thread has run the work; on the GUI thread it runs inline. Calls
//   are served in nested loops too (modal dialogs, message boxes).
// - Shutdown releases every waiting call without running it and drops queued posts; later posts
//   are dropped and later calls return false at once.
// The GUI loop (headless or wx) makes one on its thread, gives it a wake function that makes
// the loop run ServePending soon, and installs it as Current(). Never called from real-time
// threads.
class CGuiDispatcher
{
public:
    explicit CGuiDispatcher(std::function<void()> wake);
    ~CGuiDispatcher();
    CGuiDispatcher(const CGuiDispatcher&) = delete;
    CGuiDispatcher& operator=(const CGuiDispatcher&) = delete;

    // False when the work was dropped (shut down).
    bool Post(std::function<void()> work);
    // True when the work ran; false when shut down before it could.
    bool Call(std::function<void()> work);
    void Shutdown();
    bool IsShutDown() const;
    bool IsGuiThread() const;

    // GUI thread: runs the work queued so far (not what it queues meanwhile); the count run.
    int ServePending();
    bool HasPending() const;
    size_t PendingCount() const;

    // The GUI thread's dispatcher, or null when no GUI loop runs.
    static CGuiDispatcher* Current();
    static void Install(CGuiDispatcher* dispatcher);

private:
    struct CallState;
    struct Item
    {
        std::function<void()> work;
        std::shared_ptr<CallState> call; // null for a post
    };

    std::function<void()> wake;
    std::thread::id guiThread;
    mutable std::mutex lock;
    std::condition_variable callDone;
    std::deque<Item> queue;
    bool shutDown = false;
};
