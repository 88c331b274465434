/*
 * Puts a CView on a borderless wx child window. A paint runs the view's erase and draw on a
 * CWxCanvas over a paint DC. Key downs become virtual keys, characters go on as Unicode codes, and
 * vertical wheel turns become Windows-scaled deltas. A click gives the window focus.
 */
#include "platform/wx/CWxViewPeer.h"

#include "platform/window/CDC.h"
#include "platform/window/CView.h"
#include "platform/wx/CWxCanvas.h"
#include "platform/wx/WxKeys.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

CWxViewPeer::CWxViewPeer(CView& view, wxWindow* parent) : CWxWndPeer(view), view(view)
{
    // wxWANTS_CHARS lets keys such as Tab and Enter reach these handlers instead of being used for
    // navigation.
    auto* wx = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE);
    // The view paints the whole area itself (or erases it through OnEraseBkgnd).
    wx->SetBackgroundStyle(wxBG_STYLE_PAINT);
    Attach(wx);
    wx->Bind(wxEVT_PAINT, &CWxViewPeer::OnPaint, this);
    wx->Bind(wxEVT_KEY_DOWN, &CWxViewPeer::OnKeyDown, this);
    wx->Bind(wxEVT_CHAR, &CWxViewPeer::OnChar, this);
    wx->Bind(wxEVT_MOUSEWHEEL, &CWxViewPeer::OnWheel, this);
    wx->Bind(wxEVT_LEFT_DOWN, &CWxViewPeer::OnClick, this);
    // The frame lays out its only child over the client area.
    if (parent)
        parent->SendSizeEvent();
}

void CWxViewPeer::OnPaint(wxPaintEvent&)
{
    wxWindow* wx = Window();
    if (!wx)
        return;
    wxPaintDC dc(wx);
    const wxSize size = wx->GetClientSize();
    CWxCanvas canvas(dc, size.x, size.y);
    CDC cdc(canvas);
    // A view that does not erase its own background gets the system window colour, since the paint
    // background style leaves the area unerased.
    if (!view.OnEraseBkgnd(&cdc))
    {
        const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
        canvas.FillRect(CRect(0, 0, size.x, size.y), RGB(background.Red(), background.Green(), background.Blue()));
    }
    view.OnDraw(&cdc);
}

void CWxViewPeer::OnKeyDown(wxKeyEvent& event)
{
    // Skipped on, so that the character follows and accelerators still work.
    event.Skip();
    if (!Window())
        return;
    // The key is passed with a repeat count of 1 and no flags; a key without a virtual key never
    // reaches the view.
    if (const unsigned key = VirtualKeyFromWx(event.GetKeyCode()))
        view.OnKeyDown(key, 1, 0);
}

void CWxViewPeer::OnChar(wxKeyEvent& event)
{
    event.Skip();
    if (!Window())
        return;
    const wxChar code = event.GetUnicodeKey();
    // Keys with no character, such as the arrows, give WXK_NONE here and are not passed on.
    if (code != WXK_NONE)
        view.OnChar(static_cast<UINT>(code), 1, 0);
}

void CWxViewPeer::OnWheel(wxMouseEvent& event)
{
    wxWindow* wx = Window();
    if (!wx || event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
    {
        event.Skip();
        return;
    }
    // Windows reports the pointer in screen coordinates, a notch as 120.
    const wxPoint screen = wx->ClientToScreen(event.GetPosition());
    // Scales the rotation to 120 per notch: a rotation of 240 with a delta of 120 gives 240, and
    // -120 gives -120. A zero delta passes the rotation unscaled. The event is not skipped, so
    // wx's default handling does not also see it.
    const int notches = event.GetWheelDelta() > 0 ? event.GetWheelRotation() * 120 / event.GetWheelDelta()
                                                  : event.GetWheelRotation();
    view.OnMouseWheel(0, static_cast<short>(notches), CPoint(screen.x, screen.y));
}

void CWxViewPeer::OnClick(wxMouseEvent& event)
{
    event.Skip();
    // Focus follows the click so that later keys reach this view.
    if (wxWindow* wx = Window())
        wx->SetFocus();
}
