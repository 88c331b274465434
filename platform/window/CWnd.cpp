/*
 * Forwards window operations to a peer that GetPeer creates headless on first use. The text and a
 * destroyed flag are kept here, so they survive a change of peer.
 */
#include "platform/window/CWnd.h"

#include "platform/window/CHeadlessWndPeer.h"

CWnd::CWnd() = default;

CWnd::~CWnd() = default;

CWndPeer* CWnd::GetPeer() const
{
    if (!peer)
        peer = std::make_unique<CHeadlessWndPeer>();
    return peer.get();
}

void CWnd::AttachPeer(std::unique_ptr<CWndPeer> newPeer)
{
    peer = std::move(newPeer);
    // Text set before this peer arrived is replayed onto it.
    if (peer && !windowText.empty())
        peer->SetWindowText(windowText);
}

void CWnd::Invalidate(bool erase)
{
    // After DestroyWindow, repaint requests are dropped and never reach the peer.
    if (!destroyed)
        GetPeer()->Invalidate(erase);
}

void CWnd::UpdateWindow()
{
    if (!destroyed)
        GetPeer()->UpdateWindow();
}

void CWnd::GetClientRect(CRect* rect) const
{
    *rect = GetPeer()->GetClientRect();
}

void CWnd::GetWindowRect(CRect* rect) const
{
    *rect = GetPeer()->GetWindowRect();
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint)
{
    // Width and height become exclusive edges: (10, 20, 300, 200) gives CRect(10, 20, 310, 220).
    GetPeer()->MoveWindow(CRect(x, y, x + width, y + height), repaint);
}

void CWnd::ShowWindow(int command)
{
    GetPeer()->ShowWindow(command);
}

bool CWnd::IsWindowVisible() const
{
    return GetPeer()->IsVisible();
}

bool CWnd::IsIconic() const
{
    return GetPeer()->IsIconic();
}

bool CWnd::IsZoomed() const
{
    return GetPeer()->IsZoomed();
}

void CWnd::SetWindowText(const std::string& text)
{
    windowText = text;
    GetPeer()->SetWindowText(text);
}

std::string CWnd::GetWindowText() const
{
    // Read from the local copy, not from the peer.
    return windowText;
}

void CWnd::DragAcceptFiles(bool accept)
{
    GetPeer()->DragAcceptFiles(accept);
}

void CWnd::DestroyWindow()
{
    if (destroyed)
        return;
    // Set before OnDestroy, so a DestroyWindow call made from a handler returns at once.
    destroyed = true;
    OnDestroy();
    DestroyChildren();
    GetPeer()->DestroyWindow();
}

void CWnd::OnKeyDown(UINT, UINT, UINT) {}

void CWnd::OnChar(UINT, UINT, UINT) {}

bool CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return false;
}

void CWnd::OnDropFiles(const std::vector<std::string>&) {}

void CWnd::OnDestroy() {}
