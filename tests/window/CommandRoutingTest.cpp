/*
 * Checks how command ids are routed and updated across the active view, document, frame and
 * application, each filling a handler map in its constructor and recording into a shared list. The
 * fixture opens one document, so the routing frame, which builds a toolbar and a two-pane status
 * bar in OnCreate, becomes the main window with a known active view. ExecuteCommand runs the first
 * enabled handler along the chain, UpdateCommand asks update handlers for enabled, checked and
 * text state, and an idle pass gathers those states for menu, toolbar and panes.
 */
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/CStatusBar.h"
#include "platform/window/CToolBar.h"
#include "platform/window/StandardIds.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// ID_ORPHAN is mapped by no target; ID_RUN and ID_MODE match the toolbar buttons that the resource
// loads.
constexpr UINT ID_RUN = 32771;
constexpr UINT ID_MODE = 32772;
constexpr UINT ID_ORPHAN = 32773;
constexpr UINT ID_DOC_ONLY = 32774;
constexpr UINT ID_APP_ONLY = 32775;

// Handlers append their names here, and the fixture clears it before each test.
std::vector<std::string> handled;

class RoutingDoc : public CDocument
{
public:
    RoutingDoc()
    {
        // Both the document and the frame map ID_RUN, which shows which one comes first in the
        // chain.
        MapCommand(ID_RUN, &RoutingDoc::OnRun);
        MapCommand(ID_DOC_ONLY, &RoutingDoc::OnDocOnly);
    }
    void OnRun() { handled.push_back("doc run"); }
    void OnDocOnly() { handled.push_back("doc only"); }
};

class RoutingView : public CView
{
public:
    RoutingView()
    {
        MapCommand(ID_MODE, &RoutingView::OnMode);
        MapCommandUpdate(ID_MODE, &RoutingView::OnUpdateMode);
        // 59142 is the second indicator the frame gives its status bar, so this handler fills that
        // pane's text.
        MapCommandUpdate(59142, &RoutingView::OnUpdatePane);
    }
    void OnDraw(CDC*) override {}
    void OnMode()
    {
        // Flips between 0 and 1; the pane shows mode * 45, so 0 gives AZ=0 and 1 gives AZ=45.
        mode = 1 - mode;
        handled.push_back("view mode");
    }
    void OnUpdateMode(CCmdUI* ui)
    {
        ui->Enable(enabled);
        // mode is the check state, so 1 reads back as checked.
        ui->SetCheck(mode);
    }
    void OnUpdatePane(CCmdUI* ui)
    {
        ui->Enable(true);
        ui->SetText("AZ=" + std::to_string(mode * 45));
    }
    int mode = 0;
    bool enabled = true;
};

class RoutingFrame : public CFrameWnd
{
public:
    RoutingFrame() { MapCommand(ID_RUN, &RoutingFrame::OnRun); }
    int OnCreate(LPCREATESTRUCT cs) override
    {
        // A failure in base creation, either bar or the toolbar resource returns -1, which fails
        // the frame's creation.
        if (CFrameWnd::OnCreate(cs) == -1 || !toolBar.CreateEx(this) || !toolBar.LoadToolBar(128) ||
            !statusBar.Create(this))
            return -1;
        static const UINT indicators[] = {ID_SEPARATOR, 59142};
        // The count 2 matches the indicators array; an unknown id makes SetIndicators fail, as the
        // last test shows.
        return statusBar.SetIndicators(indicators, 2) ? 0 : -1;
    }
    void OnRun() { handled.push_back("frame run"); }
    CToolBar toolBar;
    CStatusBar statusBar;
};

class RoutingApp : public TestApp
{
public:
    // ID_APP_ONLY is mapped only here, so it reaches the application at the end of the chain.
    RoutingApp() { MapCommand(ID_APP_ONLY, &RoutingApp::OnAppOnly); }
    void OnAppOnly() { handled.push_back("app only"); }
};

class RoutingTest : public testing::Test
{
protected:
    RoutingTest()
    {
        handled.clear();
        app.AddDocTemplate(CSingleDocTemplate::Create<RoutingDoc, RoutingFrame, RoutingView>(128));
        app.OpenDocumentFile(nullptr);
        frame = dynamic_cast<RoutingFrame*>(app.GetMainWnd());
        view = dynamic_cast<RoutingView*>(frame->GetActiveView());
    }

    TemporaryHome home;
    RoutingApp app;
    RoutingFrame* frame = nullptr;
    RoutingView* view = nullptr;
};

TEST_F(RoutingTest, CommandsGoToViewDocumentFrameApplicationInThatOrder)
{
    // The document comes before the frame for ID_RUN; each id reaches the first target that has it.
    EXPECT_TRUE(frame->ExecuteCommand(ID_RUN));
    EXPECT_TRUE(frame->ExecuteCommand(ID_MODE));
    EXPECT_TRUE(frame->ExecuteCommand(ID_DOC_ONLY));
    EXPECT_TRUE(frame->ExecuteCommand(ID_APP_ONLY));
    // ID_RUN lands in the document, not the frame.
    EXPECT_EQ(handled, (std::vector<std::string>{"doc run", "view mode", "doc only", "app only"}));
}

TEST_F(RoutingTest, AnIdWithoutHandlerIsDisabledAndDoesNotRun)
{
    struct Case
    {
        UINT id;
        bool enabled;
    };
    // Ids with no handler anywhere come out disabled, standard save and copy among them, while
    // new, open and exit come out enabled though no test type maps them.
    for (Case c : {Case{ID_RUN, true}, Case{ID_ORPHAN, false}, Case{ID_FILE_SAVE, false}, Case{ID_EDIT_COPY, false},
                   Case{ID_FILE_NEW, true}, Case{ID_FILE_OPEN, true}, Case{ID_APP_EXIT, true}})
        EXPECT_EQ(frame->UpdateCommand(c.id).enabled, c.enabled) << c.id;
    EXPECT_FALSE(frame->ExecuteCommand(ID_ORPHAN));
}

TEST_F(RoutingTest, UpdateHandlersEnableCheckAndDisabledCommandsDoNotRun)
{
    EXPECT_EQ(frame->UpdateCommand(ID_MODE).checked, 0);
    frame->ExecuteCommand(ID_MODE);
    EXPECT_EQ(frame->UpdateCommand(ID_MODE).checked, 1);
    view->enabled = false;
    EXPECT_FALSE(frame->UpdateCommand(ID_MODE).enabled);
    // A disabled command does not run, so mode stays at 1.
    EXPECT_FALSE(frame->ExecuteCommand(ID_MODE));
    EXPECT_EQ(view->mode, 1);
}

TEST_F(RoutingTest, IdlePassCoversMenuToolbarAndPanes)
{
    frame->ExecuteCommand(ID_MODE);
    // The idle pass records a state for each id it covers, including ids with no handler such as
    // ID_ORPHAN and the first MRU id.
    app.OnIdle(0);
    const auto& states = frame->GetCommandStates();
    ASSERT_TRUE(states.count(ID_MODE));
    EXPECT_EQ(states.at(ID_MODE).checked, 1);
    EXPECT_FALSE(states.at(ID_ORPHAN).enabled);
    EXPECT_TRUE(states.at(ID_FILE_NEW).enabled);
    EXPECT_FALSE(states.at(ID_FILE_MRU_FILE1).enabled); // no recent files yet
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "AZ=45");
    // The pane keeps its initial text apart from the text the pass wrote.
    EXPECT_EQ(frame->statusBar.GetPaneInitialText(1), "AZ=-999");
}

TEST_F(RoutingTest, PanesKeepTheirInitialTextUntilTheFirstPass)
{
    // Before any idle pass, pane 1 still shows its initial text, while pane 0 takes set text at
    // once.
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "AZ=-999");
    frame->statusBar.SetPaneText(0, "Busy");
    EXPECT_EQ(frame->statusBar.GetPaneText(0), "Busy");
    app.OnIdle(-1);
    // mode is still 0 here, so the pass writes AZ=0.
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "AZ=0");
}

TEST_F(RoutingTest, BarsToggleThroughTheViewMenuCommands)
{
    // The toolbar starts visible, so its view command reads checked; executing it hides the bar
    // and clears the check.
    EXPECT_EQ(frame->UpdateCommand(ID_VIEW_TOOLBAR).checked, 1);
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_TOOLBAR));
    EXPECT_FALSE(frame->toolBar.IsVisible());
    EXPECT_EQ(frame->UpdateCommand(ID_VIEW_TOOLBAR).checked, 0);
    frame->ShowControlBar(&frame->toolBar, true, false);
    EXPECT_TRUE(frame->toolBar.IsVisible());
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_STATUS_BAR));
    EXPECT_FALSE(frame->statusBar.IsVisible());
}

TEST_F(RoutingTest, AcceleratorsRunTheirEnabledCommands)
{
    // 'R' with modifier 0x08 runs ID_RUN through the chain, so the document handles it; without
    // the modifier nothing matches.
    EXPECT_TRUE(frame->TranslateAccelerator('R', 0x08));
    EXPECT_EQ(handled, (std::vector<std::string>{"doc run"}));
    EXPECT_FALSE(frame->TranslateAccelerator('R', 0));
}

TEST_F(RoutingTest, WithoutViewCommandsStillReachFrameAndApplication)
{
    // Without an active view the document is not reached either, so ID_RUN falls through to the
    // frame and the view's ID_MODE is disabled.
    frame->SetActiveView(nullptr);
    EXPECT_TRUE(frame->ExecuteCommand(ID_RUN));
    EXPECT_FALSE(frame->UpdateCommand(ID_MODE).enabled);
    EXPECT_EQ(handled, (std::vector<std::string>{"frame run"}));
}

TEST_F(RoutingTest, ToolbarLoadsItsResourceAndUnknownResourcesFail)
{
    // Buttons come out in resource order, 32771 and 32772 being ID_RUN and ID_MODE.
    EXPECT_EQ(frame->toolBar.GetButtons(), (std::vector<UINT>{57600, 0, 32771, 32772}));
    CFrameWnd spare;
    CToolBar other;
    ASSERT_TRUE(other.CreateEx(&spare));
    // An unknown toolbar resource, like an unknown indicator id below, makes the load fail.
    EXPECT_FALSE(other.LoadToolBar(999));
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(&spare));
    static const UINT unknown[] = {ID_SEPARATOR, 12345};
    EXPECT_FALSE(bar.SetIndicators(unknown, 2));
}
}
