/*
 * Implements the headless peer's state changes: it counts repaint requests and keeps the
 * rectangle, visibility, minimized and maximized flags as show and move calls set them.
 */
#include "platform/window/CHeadlessWndPeer.h"

CHeadlessWndPeer::CHeadlessWndPeer(CRect rect) : windowRect(rect) {}

void CHeadlessWndPeer::Invalidate(bool)
{
    ++invalidations;
}

CRect CHeadlessWndPeer::GetClientRect() const
{
    // The client rectangle is the window's size placed at 0, 0; the default 50, 50, 750, 550 gives
    // 0, 0, 700, 500.
    return CRect(0, 0, windowRect.Width(), windowRect.Height());
}

void CHeadlessWndPeer::MoveWindow(const CRect& rect, bool)
{
    windowRect = rect;
    // A move clears both the minimized and the maximized flags.
    iconic = false;
    zoomed = false;
}

void CHeadlessWndPeer::ShowWindow(int command)
{
    visible = command != SW_HIDE;
    iconic = command == SW_SHOWMINIMIZED;
    zoomed = command == SW_SHOWMAXIMIZED;
}
