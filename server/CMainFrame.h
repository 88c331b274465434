#pragma once

#include "platform/window/CFrameWnd.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"

// The render server's main frame: a hidden toolbar, the status bar with the play state and the
// listener's angles, and the receiver of the messages that the HTTP commands post or send.
class CMainFrame : public CFrameWnd
{
public:
    CToolBar toolBar;
    CStatusBar statusBar;

    CMainFrame();

    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;

    // One refresh stands for every change asked for before it starts (the document merges the
    // requests); it lets the messages that wait behind it go first.
    LRESULT OnRefreshEngine(WPARAM deferred, LPARAM);
    // The message pane: "Busy" while a late response is still computed, then whether it was
    // refused.
    void ShowEngineState();
    // 1 when the view carried the play out, 0 when there is no view.
    LRESULT OnPlaySources(WPARAM mask, LPARAM);
    LRESULT OnPauseSources(WPARAM mask, LPARAM);
    LRESULT OnHeadTracking(WPARAM type, LPARAM angle);
    // 1 when the document was reset.
    LRESULT OnResetScene(WPARAM, LPARAM);
};
