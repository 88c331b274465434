#pragma once
#include "platform/wx/CWxWndPeer.h"

class CView;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;

// A view on the display: a child window filling its frame's client area. A paint runs the
// view's background erase and OnDraw on a canvas over the window; keys, characters and the
// mouse wheel reach the view's handlers as virtual keys and Windows-style wheel deltas.
class CWxViewPeer : public CWxWndPeer
{
public:
    CWxViewPeer(CView& view, wxWindow* parent);

private:
    void OnPaint(wxPaintEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnClick(wxMouseEvent& event);

    CView& view;
};
