/*
 * Holds the process-wide current loop in an atomic pointer and passes PostQuitMessage on to it.
 * When no loop is installed, the quit request is ignored.
 */
#include "platform/window/CGuiLoop.h"

#include <atomic>

namespace
{
std::atomic<CGuiLoop*> current{nullptr};
}

CGuiLoop* CGuiLoop::Current()
{
    return current.load(std::memory_order_acquire);
}

void CGuiLoop::Install(CGuiLoop* loop)
{
    current.store(loop, std::memory_order_release);
}

void PostQuitMessage(int exitCode)
{
    if (CGuiLoop* loop = CGuiLoop::Current())
        loop->Quit(exitCode);
}
