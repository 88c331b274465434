/*
 * Runs a sample app on a real display and drives it through the wx layer. In each test,
 * app.started starts a CGuiScript, and each step waits until its condition holds before its action
 * runs. Most first steps wait for Painted, so input only arrives after the frame is shown and the
 * view has drawn. Each test ends by closing the frame with WM_CLOSE, so RunOnDisplay returns 0.
 * SKIP_WITHOUT_DISPLAY skips a test when no display can be used.
 */
#include "platform/window/CDialog.h"
#include "platform/window/CSingleDocTemplate.h"
#include "platform/window/StandardIds.h"
#include "platform/window/VirtualKeys.h"
#include "platform/wx/CWxFileDialogs.h"
#include "platform/wx/CWxFramePeer.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <clocale>
#include <csignal>
#include <string>

namespace
{
// The static_cast assumes the frame's wx window is a wxFrame.
wxFrame* FrameOf(CSampleApp& app)
{
    return static_cast<wxFrame*>(WxWindowOf(app.Frame()));
}

// Waits on three things: a view exists, it has painted at least once, and its frame is visible.
bool Painted(CSampleApp& app)
{
    return app.View() && app.View()->paints > 0 && FrameOf(app)->IsShownOnScreen();
}

// Returns the first top-level dialog that is both modal and on screen, or nullptr when none is, so
// a wait on it ends only once DoModal's window appears.
wxDialog* ShownDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    return nullptr;
}

// Returns nullptr when the current file-dialog service is not the wx one; otherwise it returns
// whatever dialog that service reports as showing.
wxFileDialog* ShownFileDialog()
{
    auto* service = dynamic_cast<CWxFileDialogs*>(&CFileDialogService::Current());
    return service ? service->Showing() : nullptr;
}

bool Contains(const std::vector<std::string>& events, const std::string& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// An app whose start always fails; exits counts ExitInstance calls.
class CFailingApp : public CWinApp
{
public:
    // resources is initialised before the constructor body runs, so the pointer given to
    // SetResources refers to an object that is already built.
    CFailingApp() { SetResources(&resources); }
    bool InitInstance() override { return false; }
    int ExitInstance() override
    {
        ++exits;
        return CWinApp::ExitInstance();
    }

    CResources resources = SampleResources();
    int exits = 0;
};
}

// Whoever took the locale from the environment before (GTK does when asked to), numbers keep
// '.' once the toolkit runs; the other categories stay as they were.
TEST(CWxApp, NumericLocaleStaysCOnceTheToolkitRuns)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    // The whole locale is set before the app starts, so the test can see that only LC_NUMERIC
    // changes.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    CSampleApp app;
    std::string numeric, characters;
    // The locale is read from inside the running loop, after the toolkit has started.
    app.started = [&] {
        numeric = std::setlocale(LC_NUMERIC, nullptr);
        characters = std::setlocale(LC_CTYPE, nullptr);
        app.Frame()->SendMessage(WM_CLOSE);
    };
    EXPECT_EQ(RunOnDisplay(app), 0);
    // The locale goes back to "C" before the checks, so a failed check does not leave C.UTF-8 in
    // place for later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(characters, "C.UTF-8");
    EXPECT_EQ(numeric, "C");
}

TEST(CWxApp, FailedStartEndsWithStatusOneAfterExitInstance)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CFailingApp app;
    // Status 1 together with exactly one ExitInstance call shows that cleanup still runs when the
    // start fails.
    EXPECT_EQ(RunOnDisplay(app), 1);
    EXPECT_EQ(app.exits, 1);
}

// SIGTERM closes the main frame as its close box does: document closed, loop ended.
TEST(CWxApp, TerminationSignalClosesTheMainFrame)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    // The signal is raised only after the first paint, so it reaches a fully built frame.
    script.Then("terminate", [&] { return Painted(app); }, [] { std::raise(SIGTERM); });
    EXPECT_EQ(RunOnDisplay(app), 0);
    // The document being gone afterwards shows the signal went through the same close path as the
    // close box.
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    EXPECT_EQ(app.GetDocTemplate()->GetDocument(), nullptr);
}

// Keys typed on the keyboard reach the view as virtual keys and characters; the wheel as
// Windows-style deltas.
TEST(CWxView, KeysCharactersAndWheelReachTheView)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script
        .Then("type", [&] { return Painted(app); },
              [&] {
                  wxWindow* view = WxWindowOf(app.View());
                  wxUIActionSimulator input;
                  const wxRect r = view->GetScreenRect();
                  // The click puts keyboard focus on the view before any keys are typed.
                  input.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
                  input.MouseClick();
                  input.Char(' ');
                  input.Char(WXK_PAGEUP);
                  input.Char('a');
              })
        .Then("keys arrived", [&] { return Contains(app.events, "char 97"); },
              [&] {
                  EXPECT_TRUE(Contains(app.events, "key 32"));
                  EXPECT_TRUE(Contains(app.events, "char 32"));
                  EXPECT_TRUE(Contains(app.events, "key " + std::to_string(VK_PRIOR)));
                  // The key code for 'a' is the upper-case virtual key 65, while its character
                  // event carries 97.
                  EXPECT_TRUE(Contains(app.events, "key 65"));
                  wxWindow* view = WxWindowOf(app.View());
                  // The wheel event is sent straight to the view's handler, so it is handled
                  // before the check below; one notch down, −120 with a delta of 120, should
                  // arrive unchanged.
                  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
                  wheel.m_wheelRotation = -120;
                  wheel.m_wheelDelta = 120;
                  wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
                  view->GetEventHandler()->ProcessEvent(wheel);
                  EXPECT_TRUE(Contains(app.events, "wheel -120"));
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// The frame goes where MoveWindow puts it, and files dropped on it open as documents (here: a
// new recent-file entry).
TEST(CWxFrame, PlacementAndDroppedFiles)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script
        .Then("move", [&] { return Painted(app); },
              [&] {
                  // Right and bottom are origin plus size: 100 + 640 = 740 and 80 + 480 = 560,
                  // which is the rect the next step waits for.
                  app.Frame()->MoveWindow(100, 80, 640, 480, true);
                  app.Frame()->DragAcceptFiles(true);
              })
        .Then("moved",
              [&] {
                  CRect r;
                  app.Frame()->GetWindowRect(&r);
                  return r == CRect(100, 80, 740, 560);
              },
              [&] {
                  EXPECT_FALSE(app.Frame()->IsIconic());
                  EXPECT_FALSE(app.Frame()->IsZoomed());
                  // DragAcceptFiles(true) should have installed a file drop target; calling
                  // OnDropFiles directly stands in for a real drag.
                  auto* drop = dynamic_cast<wxFileDropTarget*>(FrameOf(app)->GetDropTarget());
                  ASSERT_NE(drop, nullptr);
                  wxArrayString names;
                  names.Add(wxString::FromUTF8(home.path + "/dropped.ovn"));
                  EXPECT_TRUE(drop->OnDropFiles(10, 10, names));
                  ASSERT_NE(app.GetRecentFileList(), nullptr);
                  ASSERT_FALSE(app.GetRecentFileList()->GetFiles().empty());
                  EXPECT_EQ(app.GetRecentFileList()->GetFiles()[0], home.path + "/dropped.ovn");
                  // The new recent-file entry appears as item 3 of the first menu, with the label
                  // "&1 " followed by the path.
                  EXPECT_EQ(FrameOf(app)->GetMenuBar()->GetMenu(0)->FindItemByPosition(3)->GetItemLabel(),
                            wxString::FromUTF8("&1 " + home.path + "/dropped.ovn"));
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// File > Open shows the file dialog with the document string's filter; Cancel opens nothing.
TEST(CWxFileDialogs, OpenShowsTheDocumentFilterAndCancelOpensNothing)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("File > Open", [&] { return Painted(app); }, [&] { app.Frame()->ExecuteCommand(ID_FILE_OPEN); })
        .Then("dialog shown", [] { return ShownFileDialog() && ShownFileDialog()->IsShown(); },
              [&] {
                  wxFileDialog* dialog = ShownFileDialog();
                  EXPECT_EQ(dialog->GetWildcard(), "sample Files (*.ovn)|*.ovn|All Files (*.*)|*.*");
                  EXPECT_TRUE(dialog->HasFlag(wxFD_OPEN));
                  EXPECT_TRUE(dialog->HasFlag(wxFD_FILE_MUST_EXIST));
                  EXPECT_EQ(dialog->GetParent(), FrameOf(app));
                  // Cancelling ends the modal dialog; the next step waits until the service no
                  // longer reports a dialog.
                  dialog->EndModal(wxID_CANCEL);
              })
        .Then("nothing opened", [] { return ShownFileDialog() == nullptr; },
              [&] {
                  // With Cancel nothing is opened, so the recent-file list stays empty.
                  EXPECT_TRUE(app.GetRecentFileList()->GetFiles().empty());
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// An About box from its dialog template: caption and texts, OK ends it.
TEST(CWxDialog, AboutBoxFromItsTemplate)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CDialog about(IDD_SAMPLE_ABOUT);
    // result stays 0 until DoModal returns, so the "closed" step waits for it to change. Meanwhile
    // the later steps run inside DoModal's own modal loop.
    int result = 0;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("Help > About", [&] { return Painted(app); }, [&] { result = about.DoModal(); })
        .Then("shown", [] { return ShownDialog() != nullptr; },
              [&] {
                  wxDialog* dialog = ShownDialog();
                  EXPECT_EQ(dialog->GetTitle(), "About sample");
                  bool text = false;
                  for (wxWindow* child : dialog->GetChildren())
                      text |= dynamic_cast<wxStaticText*>(child) && child->GetLabel() == "sample, Version 1.0";
                  EXPECT_TRUE(text);
                  // A screenshot is saved only where the screen can be grabbed, cropped to 800 by
                  // 600.
                  if (CanGrabScreen())
                      SaveScreenShot(GrabScreen().Crop(0, 0, 800, 600), "about");
                  wxUIActionSimulator mouse;
                  // OK is clicked with the mouse on the real button, so DoModal should return
                  // IDOK.
                  const wxRect r = dialog->FindWindow(IDOK)->GetScreenRect();
                  mouse.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
                  mouse.MouseClick();
              })
        .Then("closed", [&] { return result != 0; },
              [&] {
                  EXPECT_EQ(result, IDOK);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}
