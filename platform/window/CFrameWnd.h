#pragma once
#include "platform/window/CWnd.h"
#include "platform/window/Resources.h"

#include <functional>
#include <map>
#include <memory>

class CDocument;
class CStatusBar;
class CToolBar;
class CView;

struct CREATESTRUCT
{
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// The main frame of a single-document program: menu, accelerators, toolbar, status bar, one
// view. Commands are routed to the active view (then its document), the frame, the
// application. An update pass asks each command's update handler; a command that no target
// handles is disabled. The pass runs at idle (the application's OnIdle), when a menu opens and
// on demand.
class CFrameWnd : public CWnd
{
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Before the window is made; the base accepts cs unchanged.
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    // The base creates the view; -1 stops the frame from being made.
    virtual int OnCreate(LPCREATESTRUCT cs);
    // WM_CLOSE: the base asks the document whether it may close (SaveModified), then closes it
    // (frame and view first) and ends the event loop.
    virtual void OnClose();

    CView* GetActiveView() const { return activeView; }
    CDocument* GetActiveDocument() const;
    void SetActiveView(CView* view) { activeView = view; }

    void ShowControlBar(CToolBar* bar, bool show, bool delay);
    void ShowControlBar(CStatusBar* bar, bool show, bool delay);
    CToolBar* GetToolBar() const { return toolBar; }
    CStatusBar* GetStatusBar() const { return statusBar; }

    bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;

    // A menu pick, toolbar click or accelerator: runs the command when its update pass leaves
    // it enabled; false when it did not run.
    bool ExecuteCommand(UINT id);
    // The update pass for one id: menu items and buttons (disableIfNoHandler) or panes (not).
    CCmdUI UpdateCommand(UINT id, bool disableIfNoHandler = true);
    // The update pass over every menu item, toolbar button and status pane; the results are
    // kept (GetCommandStates) and the peer told. Pane texts go to the status bar.
    void UpdateCommandUI();
    // The pass for one popup menu, when it opens.
    void UpdateMenuCommandUI(int popupIndex);
    const std::map<UINT, CCmdUI>& GetCommandStates() const { return commandStates; }
    // An accelerator key: the command mapped to it, when enabled; false when none ran.
    bool TranslateAccelerator(unsigned key, unsigned modifiers);

    const std::vector<MenuPopup>& GetMenu() const { return menu; }
    const std::vector<Accelerator>& GetAccelerators() const { return accelerators; }
    UINT GetResourceId() const { return resourceId; }
    // "<document title> - <application title>".
    std::string GetTitle() const;
    void OnUpdateFrameTitle();

    void OnDropFiles(const std::vector<std::string>& paths) override;

protected:
    // The view goes with the frame's window, before the frame object and the document.
    void DestroyChildren() override;

private:
    friend class CSingleDocTemplate;
    friend class CToolBar;
    friend class CStatusBar;
    using ViewFactory = std::function<std::unique_ptr<CView>()>;

    void OnToolBarToggle();
    void OnUpdateToolBarToggle(CCmdUI* ui);
    void OnStatusBarToggle();
    void OnUpdateStatusBarToggle(CCmdUI* ui);
    LRESULT OnCloseMessage(WPARAM, LPARAM);

    UINT resourceId = 0;
    std::vector<MenuPopup> menu;
    std::vector<Accelerator> accelerators;
    CDocument* document = nullptr; // for the view made by OnCreate
    ViewFactory viewFactory;
    std::unique_ptr<CView> view;
    CView* activeView = nullptr;
    CToolBar* toolBar = nullptr;
    CStatusBar* statusBar = nullptr;
    std::map<UINT, CCmdUI> commandStates;
};
