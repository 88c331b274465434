#include "server/CMainFrame.h"

#include "engine/SlowWorkProbe.h"
#include "platform/window/CGuiDispatcher.h"
#include "platform/window/FramePlacement.h"
#include "platform/window/StandardIds.h"
#include "server/CorvantaserverDoc.h"
#include "server/CorvantaserverView.h"
#include "server/ServerIds.h"

namespace {
// wParam of a refresh that has let the messages behind it go first.
constexpr WPARAM kRefreshDeferred = 1;

const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_PLAY, ID_INDICATOR_AZIMUTH, ID_INDICATOR_ELEVATION};
} // namespace

CMainFrame::CMainFrame()
{
    MapMessage(WM_REFRESH_ENGINE, &CMainFrame::OnRefreshEngine);
    MapMessage(WM_PLAY_SOURCES, &CMainFrame::OnPlaySources);
    MapMessage(WM_PAUSE_SOURCES, &CMainFrame::OnPauseSources);
    MapMessage(WM_HEAD_TRACKING, &CMainFrame::OnHeadTracking);
    MapMessage(WM_RESET_SCENE, &CMainFrame::OnResetScene);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT,
                          WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                              CBRS_SIZE_DYNAMIC,
                          CRect(), AFX_IDW_TOOLBAR) ||
        !toolBar.LoadToolBar(IDR_MAINFRAME))
        return -1;
    if (!statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
        !statusBar.SetIndicators(kIndicators, 4))
        return -1;
    ShowControlBar(&toolBar, false, false);

    RestoreFramePlacement(*this);
    return 0;
}

void CMainFrame::OnDestroy()
{
    // No HTTP request may wait on the GUI thread any more, and none may reach the document or
    // the view while they go: release the waiting ones, then stop the listener, which lets the
    // running requests finish.
    if (CGuiDispatcher* dispatcher = CGuiDispatcher::Current())
        dispatcher->Shutdown();
    if (auto* doc = dynamic_cast<CorvantaserverDoc*>(GetActiveDocument()))
        doc->StopListener();

    SaveFramePlacement(*this);
    CFrameWnd::OnDestroy();
}

LRESULT CMainFrame::OnRefreshEngine(WPARAM deferred, LPARAM)
{
    // What waits behind the refresh ("/play", "/pause", "/reset", a stop) goes first, once: the
    // refresh reads the values current when it runs, so nothing is lost by running it later.
    const CGuiDispatcher* dispatcher = CGuiDispatcher::Current();
    if (deferred == 0 && dispatcher != nullptr && dispatcher->HasPending() &&
        PostMessage(WM_REFRESH_ENGINE, kRefreshDeferred))
        return 0;
    auto* doc = dynamic_cast<CorvantaserverDoc*>(GetActiveDocument());
    // Taken before the refresh reads the document: a change from now on asks for another.
    if (doc != nullptr)
        doc->TakeRefreshRequest();
    ReachSlowWork("engine refresh");
    statusBar.SetPaneText(0, "Busy", true);
    if (doc != nullptr)
        doc->RefreshEngine();
    ShowEngineState();
    return 0;
}

void CMainFrame::ShowEngineState()
{
    const CorvantaserverView* view = GetActiveServerView();
    const char* state = "Ready";
    if (view != nullptr && view->LateResponsePending())
        state = "Busy";
    else if (view != nullptr && view->lateRefused)
        state = "Room too small for its reverberation time";
    // The document and the frame both tell the end of a refresh: shown once.
    if (statusBar.GetPaneText(0) != state)
        statusBar.SetPaneText(0, state, true);
}

LRESULT CMainFrame::OnPlaySources(WPARAM mask, LPARAM)
{
    CorvantaserverView* view = GetActiveServerView();
    if (view == nullptr)
        return 0;
    view->PlaySources(static_cast<DWORD>(mask));
    return 1; // carried out
}

LRESULT CMainFrame::OnPauseSources(WPARAM mask, LPARAM)
{
    if (CorvantaserverView* view = GetActiveServerView())
        view->PauseSources(static_cast<DWORD>(mask));
    return 0;
}

LRESULT CMainFrame::OnHeadTracking(WPARAM type, LPARAM angle)
{
    CorvantaserverView* view = GetActiveServerView();
    if (view == nullptr)
        return 0;
    switch (type) {
    case 0:
        if (CHeadTracker::found && view->trackerOn == 1) {
            if (CHeadTracker::device != nullptr)
                view->tracker.Stop();
            view->trackerOn = 0;
            view->Invalidate(true);
        }
        break;
    case 1:
        // Tracking is on only when the tracker really started.
        if (CHeadTracker::found && view->trackerOn == 0) {
            const bool started = CHeadTracker::device != nullptr || view->tracker.Start(view);
            view->trackerOn = started ? 1 : 0;
        }
        break;
    case 2:
        CHeadTracker::azimuthOffset += CHeadTracker::azimuth - static_cast<double>(angle);
        break;
    case 3:
        CHeadTracker::elevationOffset += CHeadTracker::elevation - static_cast<double>(angle);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMainFrame::OnResetScene(WPARAM, LPARAM)
{
    CDocument* doc = GetActiveDocument();
    return doc != nullptr && doc->OnNewDocument() ? 1 : 0;
}
