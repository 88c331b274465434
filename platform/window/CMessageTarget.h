#pragma once
#include "platform/window/WindowTypes.h"

#include <functional>
#include <memory>
#include <unordered_map>

class CMessageTarget;

// What a handle refers to; cleared when the target is destroyed, on the GUI thread.
struct CTargetLink
{
    CMessageTarget* target = nullptr;
};

// A window handle: any thread may keep one and send or post through it. A message that reaches
// the GUI thread after its target was destroyed is dropped (a send then returns 0).
using HWND = std::shared_ptr<CTargetLink>;

// Receiver of window messages (WM_APP-based program messages, WM_CLOSE, WM_TIMER), free of any
// display: the head tracker, views and frames receive their messages through it. Handlers run
// on the GUI thread. Derived classes enter their handlers in their constructor:
//     MapMessage(WM_TRACKER_ANGLES, &COrvantaView::OnTrackerAngles);
class CMessageTarget
{
public:
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

    CMessageTarget();
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    // On the GUI thread (or with no GUI loop running) the handler runs at once; from another
    // thread the caller waits until the GUI thread has run it. 0 when there is no handler, the
    // target is gone or the dispatcher is shut down.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues the message for the GUI thread and returns at once; false when it was dropped
    // (dispatcher shut down, or no GUI loop).
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    HWND GetSafeHwnd() const { return link; }

    // The message procedure: the mapped handler, else DefWindowProc. GUI thread only.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    template <class T>
    void MapMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
    {
        T* self = static_cast<T*>(this);
        messageMap[message] = [self, handler](WPARAM w, LPARAM l) { return (self->*handler)(w, l); };
    }
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::unordered_map<UINT, MessageHandler> messageMap;
    HWND link;
};

// The same through a handle, from any thread; a null handle does nothing and returns 0 / false.
LRESULT SendMessage(const HWND& target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostMessage(const HWND& target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
