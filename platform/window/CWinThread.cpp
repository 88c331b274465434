/*
 * Runs a procedure on its own std::thread, publishes its return value and a finished flag through
 * atomics, and joins the thread once, from Wait or from the destructor.
 */
#include "platform/window/CWinThread.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace
{
// Niceness of the calling thread, one step per priority level; a refused raise keeps it.
void ApplyPriority(int priority)
{
    if (priority == 0)
        return;
    id_t thread = static_cast<id_t>(gettid());
    // getpriority can legitimately return -1, so a cleared errno is the only failure sign.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    // Lower niceness is favoured: priority 2 at niceness 0 asks for niceness -2.
    setpriority(PRIO_PROCESS, thread, nice - priority);
}
}

CWinThread::CWinThread(AFX_THREADPROC procedure, void* parameter, int priority)
    : thread([this, procedure, parameter, priority] {
          ApplyPriority(priority);
          exitCode.store(procedure(parameter), std::memory_order_release);
          // Stored after exitCode, both with release order, so a reader that sees finished also
          // sees the code.
          finished.store(true, std::memory_order_release);
      })
{
}

CWinThread::~CWinThread()
{
    if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
    {
        std::fputs("CWinThread destroyed by its own thread\n", stderr);
        std::abort();
    }
    Wait();
}

void CWinThread::Wait()
{
    // The lock keeps two concurrent Wait calls from joining the same thread.
    std::lock_guard<std::mutex> guard(joinLock);
    if (thread.joinable())
        thread.join();
}

std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC procedure, void* parameter, int priority)
{
    try
    {
        return std::make_unique<CWinThread>(procedure, parameter, priority);
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
}
