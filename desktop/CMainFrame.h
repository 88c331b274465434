#pragma once
#include "platform/window/CFrameWnd.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"

// The main frame: toolbar, status bar with the facing panes, and the window placement kept in
// the profile section "position".
class CMainFrame : public CFrameWnd
{
public:
    CToolBar toolBar;
    CStatusBar statusBar;

    bool PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;
};
