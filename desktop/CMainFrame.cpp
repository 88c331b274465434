#include "desktop/CMainFrame.h"

#include "desktop/CommandIds.h"

#include "platform/window/CWinApp.h"
#include "platform/window/StandardIds.h"

namespace {
constexpr const char* kPosition = "position";

const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_AZIMUTH, ID_INDICATOR_ELEVATION};
} // namespace

bool CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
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
    // Maximised at the last close (or never closed): the framework places the window.
    CWinApp* app = AfxGetApp();
    if (app->GetProfileInt(kPosition, "maximised", 1) != 0)
        return 0;
    MoveWindow(static_cast<int>(app->GetProfileInt(kPosition, "left", 50)),
               static_cast<int>(app->GetProfileInt(kPosition, "top", 50)),
               static_cast<int>(app->GetProfileInt(kPosition, "width", 700)),
               static_cast<int>(app->GetProfileInt(kPosition, "height", 500)), false);
    return 0;
}

void CMainFrame::OnDestroy()
{
    // A minimised window keeps the placement saved at an earlier close; a maximised one opens at
    // the framework's placement next time.
    CWinApp* app = AfxGetApp();
    if (!IsIconic() && IsZoomed()) {
        app->WriteProfileInt(kPosition, "maximised", 1);
    } else if (!IsIconic()) {
        CRect rect;
        GetWindowRect(&rect);
        app->WriteProfileInt(kPosition, "maximised", 0);
        app->WriteProfileInt(kPosition, "left", rect.left);
        app->WriteProfileInt(kPosition, "top", rect.top);
        app->WriteProfileInt(kPosition, "width", rect.right - rect.left);
        app->WriteProfileInt(kPosition, "height", rect.bottom - rect.top);
    }
    CFrameWnd::OnDestroy();
}
