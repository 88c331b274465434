/*
 * Links a toolbar into its frame and loads its buttons from the application's toolbar resources,
 * telling the frame's peer after each change.
 */
#include "platform/window/CToolBar.h"

#include "platform/window/CFrameWnd.h"
#include "platform/window/CWinApp.h"

CToolBar::~CToolBar()
{
    if (frame && frame->toolBar == this)
        frame->toolBar = nullptr;
}

bool CToolBar::CreateEx(CFrameWnd* parent, DWORD, DWORD barStyle, CRect, UINT)
{
    if (!parent)
        return false;
    frame = parent;
    style = barStyle;
    visible = (barStyle & WS_VISIBLE) != 0;
    parent->toolBar = this;
    parent->GetPeer()->ControlBarsChanged();
    return true;
}

bool CToolBar::LoadToolBar(UINT id)
{
    CWinApp* app = AfxGetApp();
    if (!frame || !app)
        return false;
    const auto& table = app->GetResources().toolBars;
    auto it = table.find(id);
    if (it == table.end())
        return false;
    resourceId = id;
    // On a missing resource the earlier buttons and id stay.
    buttons = it->second.buttons;
    frame->GetPeer()->ControlBarsChanged();
    return true;
}
