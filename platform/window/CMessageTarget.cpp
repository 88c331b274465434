/*
 * Gives each message receiver a shared link object that handles copy, and routes messages through
 * it to WindowProc, which runs a handler the derived class mapped. The free SendMessage runs the
 * handler directly on the GUI thread or when there is no dispatcher, and otherwise hands it to the
 * dispatcher. PostMessage queues on the dispatcher and returns false when there is none.
 * Destruction clears the link, so late messages find no receiver.
 */
#include "platform/window/CMessageTarget.h"

#include "platform/window/CGuiDispatcher.h"

CMessageTarget::CMessageTarget() : link(std::make_shared<CTargetLink>())
{
    link->target = this;
}

CMessageTarget::~CMessageTarget()
{
    // Handles held elsewhere can outlive the target. Clearing the pointer makes Deliver return 0
    // for them instead of calling a destroyed object.
    link->target = nullptr;
}

LRESULT CMessageTarget::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(link, message, wParam, lParam);
}

bool CMessageTarget::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(link, message, wParam, lParam);
}

LRESULT CMessageTarget::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto it = messageMap.find(message);
    if (it == messageMap.end())
        return DefWindowProc(message, wParam, lParam);
    // A copy: the handler may destroy this target (WM_CLOSE), and with it the map.
    MessageHandler handler = it->second;
    return handler(wParam, lParam);
}

LRESULT CMessageTarget::DefWindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

namespace
{
LRESULT Deliver(const HWND& target, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMessageTarget* receiver = target->target;
    return receiver ? receiver->WindowProc(message, wParam, lParam) : 0;
}
}

LRESULT SendMessage(const HWND& target, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!target)
        return 0;
    CGuiDispatcher* dispatcher = CGuiDispatcher::Current();
    if (!dispatcher || dispatcher->IsGuiThread())
        return Deliver(target, message, wParam, lParam);
    LRESULT result = 0;
    // Capturing result by reference relies on the caller waiting until the GUI thread has run the
    // lambda.
    dispatcher->Call([&] { result = Deliver(target, message, wParam, lParam); });
    return result;
}

bool PostMessage(const HWND& target, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!target)
        return false;
    CGuiDispatcher* dispatcher = CGuiDispatcher::Current();
    if (!dispatcher)
        return false;
    // The handle is copied into the lambda, so the link stays alive until the queued message is
    // delivered.
    return dispatcher->Post([target, message, wParam, lParam] { Deliver(target, message, wParam, lParam); });
}
