/*
 * Builds the main frame's toolbar and its three-pane status bar when the window is created, then
 * restores the saved window placement. The placement is saved again as the window is destroyed.
 */
#include "desktop/CMainFrame.h"

#include "desktop/CommandIds.h"

#include "platform/window/FramePlacement.h"
#include "platform/window/StandardIds.h"

namespace {
// Pane 0 is the separator pane that takes message text; the two facing indicators follow it.
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_AZIMUTH, ID_INDICATOR_ELEVATION};
} // namespace

bool CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    // Any failure returns -1, which aborts the frame's creation.
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT,
                          WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY
                              | CBRS_SIZE_DYNAMIC,
                          CRect(), AFX_IDW_TOOLBAR)
        || !toolBar.LoadToolBar(128))
        return -1;
    if (!statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR)
        || !statusBar.SetIndicators(kIndicators, 3))
        return -1;
    // Restored only after both bars exist.
    RestoreFramePlacement(*this);
    return 0;
}

void CMainFrame::OnDestroy()
{
    // Saved before the base OnDestroy tears the window down.
    SaveFramePlacement(*this);
    CFrameWnd::OnDestroy();
}
