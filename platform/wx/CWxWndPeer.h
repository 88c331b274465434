#pragma once
#include "platform/window/CWndPeer.h"

#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

class CWnd;

// A layer window's peer over a wx window: what every kind of window does the same way. The
// wx window may go first (with its parent); the peer then does nothing. Event handlers are bound
// with the peer as their sink, so they go with it; after DestroyWindow they do nothing.
class CWxWndPeer : public CWndPeer, public wxEvtHandler
{
public:
    explicit CWxWndPeer(CWnd& owner);
    ~CWxWndPeer() override;

    void Invalidate(bool erase) override;
    void UpdateWindow() override;
    CRect GetClientRect() const override;
    CRect GetWindowRect() const override;
    void MoveWindow(const CRect& rect, bool repaint) override;
    void ShowWindow(int command) override;
    bool IsVisible() const override;
    bool IsIconic() const override;
    bool IsZoomed() const override;
    void SetWindowText(const std::string& text) override;
    void DragAcceptFiles(bool accept) override;
    void DestroyWindow() override;

    // Null once the wx window is gone.
    wxWindow* Window() const { return window.get(); }
    CWnd& Owner() const { return owner; }

    // The wx window of a layer window that has a wx peer; null otherwise.
    static wxWindow* WindowOf(const CWnd* wnd);

protected:
    void Attach(wxWindow* wx);

private:
    CWnd& owner;
    wxWeakRef<wxWindow> window;
};
