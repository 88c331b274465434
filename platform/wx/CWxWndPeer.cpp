/*
 * The shared part of every wx peer. It holds its wx window through a weak reference, so each call
 * first checks that the window still exists and does nothing once it is gone. It maps the layer's
 * rect, show and text calls onto wx. DestroyWindow drops the reference before wx deletes the
 * window later, which keeps both the destructor and a second call from destroying it twice.
 */
#include "platform/wx/CWxWndPeer.h"

#include "platform/window/CWnd.h"

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/toplevel.h>

namespace
{
// Files dropped on the window go to the layer window's OnDropFiles.
class CFileDrop : public wxFileDropTarget
{
public:
    explicit CFileDrop(CWnd& owner) : owner(owner) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        std::vector<std::string> paths;
        for (const wxString& name : names)
            paths.push_back(name.utf8_string());
        // Paths go on as UTF-8 strings in drop order; returning true tells wx the drop was taken.
        owner.OnDropFiles(paths);
        return true;
    }

private:
    CWnd& owner;
};
}

CWxWndPeer::CWxWndPeer(CWnd& owner) : owner(owner)
{
}

CWxWndPeer::~CWxWndPeer()
{
    // A window object may go without DestroyWindow (a dialog after its modal run).
    DestroyWindow();
}

void CWxWndPeer::Attach(wxWindow* wx)
{
    window = wx;
}

wxWindow* CWxWndPeer::WindowOf(const CWnd* wnd)
{
    // Gives null for a null window or for a peer of another kind.
    auto* peer = wnd ? dynamic_cast<CWxWndPeer*>(wnd->GetPeer()) : nullptr;
    return peer ? peer->Window() : nullptr;
}

void CWxWndPeer::Invalidate(bool erase)
{
    if (window)
        window->Refresh(erase);
}

void CWxWndPeer::UpdateWindow()
{
    if (window)
        window->Update();
}

CRect CWxWndPeer::GetClientRect() const
{
    if (!window)
        return CRect();
    const wxSize size = window->GetClientSize();
    return CRect(0, 0, size.x, size.y);
}

CRect CWxWndPeer::GetWindowRect() const
{
    if (!window)
        return CRect();
    const wxRect r = window->GetScreenRect();
    // wx gives an origin and a size. For example, 10, 20 and 300 x 200 becomes left 10, top 20,
    // right 310 and bottom 220.
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

void CWxWndPeer::MoveWindow(const CRect& rect, bool repaint)
{
    if (!window)
        return;
    // wxSIZE_ALLOW_MINUS_ONE takes -1 as a real coordinate rather than as a request to keep the
    // current one.
    window->SetSize(rect.left, rect.top, rect.Width(), rect.Height(), wxSIZE_ALLOW_MINUS_ONE);
    if (repaint)
        window->Refresh();
}

void CWxWndPeer::ShowWindow(int command)
{
    if (!window)
        return;
    // Minimise, maximise and restore apply only to top-level windows; a child window is just shown
    // or hidden.
    auto* top = dynamic_cast<wxTopLevelWindow*>(window.get());
    switch (command)
    {
    case SW_HIDE:
        window->Hide();
        return;
    case SW_SHOWMINIMIZED:
        window->Show();
        if (top)
            top->Iconize();
        return;
    case SW_SHOWMAXIMIZED:
        window->Show();
        if (top)
            top->Maximize();
        return;
    case SW_SHOWNORMAL:
        window->Show();
        if (top && (top->IsIconized() || top->IsMaximized()))
            top->Restore();
        return;
    default:
        window->Show();
        return;
    }
}

bool CWxWndPeer::IsVisible() const
{
    return window && window->IsShown();
}

bool CWxWndPeer::IsIconic() const
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(window.get());
    return top && top->IsIconized();
}

bool CWxWndPeer::IsZoomed() const
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(window.get());
    return top && top->IsMaximized();
}

void CWxWndPeer::SetWindowText(const std::string& text)
{
    if (window)
        window->SetLabel(wxString::FromUTF8(text));
}

void CWxWndPeer::DragAcceptFiles(bool accept)
{
    // The window owns the drop target it is given; null removes it.
    if (window)
        window->SetDropTarget(accept ? new CFileDrop(owner) : nullptr);
}

void CWxWndPeer::DestroyWindow()
{
    wxWindow* wx = window.get();
    if (!wx)
        return;
    // The reference is cleared first, so a call made again during destruction returns at once.
    window = nullptr;
    // Never deleted at once: the layer may close a window from inside one of its own handlers.
    if (wx->IsTopLevel())
    {
        wx->Destroy();
    }
    else
    {
        // A child is hidden at once and deleted by wx later, outside the handler that may be
        // running.
        wx->Hide();
        wxTheApp->ScheduleForDestruction(wx);
    }
}
