#pragma once
#include "platform/window/CDocument.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"
#include "platform/window/CView.h"
#include "platform/window/CWinApp.h"

#include <functional>
#include <string>
#include <vector>

// A small single-document program for the GUI tests, built like the real ones: a menu with
// mnemonics, accelerators, separators and the recent files, a toolbar of three drawn buttons
// (red Play, green Pause, a blue check button), a status bar with the message pane and two
// indicator panes, and a view that draws what the test gives it.
constexpr UINT ID_SAMPLE_PLAY = 32773;
constexpr UINT ID_SAMPLE_PAUSE = 32774;
constexpr UINT ID_SAMPLE_DIRECT = 32777;
constexpr UINT ID_SAMPLE_SETTINGS = 32771;
constexpr UINT ID_SAMPLE_AZIMUTH_PANE = 59142;
constexpr UINT ID_SAMPLE_ELEVATION_PANE = 59143;
constexpr UINT IDD_SAMPLE_SETTINGS = 310;
constexpr UINT IDD_SAMPLE_ABOUT = 100;

CResources SampleResources();

class CSampleView : public CView
{
public:
    void OnDraw(CDC* dc) override;
    bool OnEraseBkgnd(CDC*) override { return true; }
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnChar(UINT key, UINT repeat, UINT flags) override;
    bool OnMouseWheel(UINT flags, short delta, CPoint point) override;

    int paints = 0;
};

class CSampleFrame : public CFrameWnd
{
public:
    int OnCreate(LPCREATESTRUCT cs) override;

    CToolBar toolBar;
    CStatusBar statusBar;
};

class CSampleApp : public CWinApp
{
public:
    CSampleApp();
    bool InitInstance() override;

    CSampleFrame* Frame() const { return static_cast<CSampleFrame*>(GetMainWnd()); }
    CSampleView* View() const;

    CResources resources = SampleResources();
    // Draws the view; nothing when empty.
    std::function<void(CDC&, const CRect& client)> draw;
    // Runs at the end of InitInstance (the frame exists).
    std::function<void()> started;
    // Commands, keys, characters and wheel deltas the program received, in order.
    std::vector<std::string> events;
    int directPath = 1;

private:
    void OnPlay() { events.push_back("Play"); }
    void OnPause() { events.push_back("Pause"); }
    void OnDirect() { directPath = 1 - directPath; }
    void OnUpdateDirect(CCmdUI* ui) { ui->SetCheck(directPath); }
};
