#pragma once
#include "platform/window/WindowTypes.h"

#include <string>

class CWnd;

// What a window needs of the display. The display form (wx) gives each window a peer over a
// real window; the headless form gives it a CHeadlessWndPeer. Notifications that only a display
// acts on have empty defaults.
class CWndPeer
{
public:
    virtual ~CWndPeer() = default;

    virtual void Invalidate(bool erase) = 0;
    virtual void UpdateWindow() = 0;
    virtual CRect GetClientRect() const = 0;
    // Screen coordinates.
    virtual CRect GetWindowRect() const = 0;
    virtual void MoveWindow(const CRect& rect, bool repaint) = 0;
    virtual void ShowWindow(int command) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsIconic() const = 0;
    virtual bool IsZoomed() const = 0;
    virtual void SetWindowText(const std::string& text) = 0;
    virtual void DragAcceptFiles(bool accept) = 0;
    // Called once, before the window object goes away.
    virtual void DestroyWindow() = 0;

    // Frames: command states after an update pass, bars shown or hidden, a pane's text changed
    // (immediate: repaint now), the recent-file list changed.
    virtual void CommandStatesChanged() {}
    virtual void ControlBarsChanged() {}
    virtual void StatusPaneChanged(int /*index*/, bool /*immediate*/) {}
    virtual void RecentFilesChanged() {}
    // Dialogs: a control's text, check, list or selection changed in the dialog object.
    virtual void ControlChanged(int /*controlId*/) {}
};
