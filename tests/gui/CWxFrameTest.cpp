/*
 * Runs the sample application's frame on a display and checks, through CGuiScript steps, that the
 * wx menus, toolbar and status bar are built from the program's resource and follow its
 * command-update pass. The helpers reach the wx objects behind the frame and its peer, map
 * commands to wx ids, and measure or compare pixels in screen grabs. Each test waits for Settled
 * before its first check, ends by sending WM_CLOSE, and passes only if RunOnDisplay returns 0 and
 * every script step has run.
 */
#include "platform/window/CDC.h"
#include "platform/window/StandardIds.h"
#include "platform/wx/CWxFramePeer.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <algorithm>

namespace
{
wxFrame* FrameOf(CSampleApp& app)
{
    // The static_cast assumes that the frame's wx window is a wxFrame; no dynamic check is made.
    return static_cast<wxFrame*>(WxWindowOf(app.Frame()));
}

// The wx id of a command in the frame's menu and toolbar.
int Id(CSampleApp& app, UINT command)
{
    // Command ids differ from the wx ids that the menu and toolbar use, so every wx lookup in
    // these tests goes through the peer's mapping.
    return static_cast<CWxFramePeer*>(app.Frame()->GetPeer())->WxId(command);
}

// Painted and laid out, with the first update pass done.
bool Settled(CSampleApp& app)
{
    wxFrame* frame = FrameOf(app);
    // The frame pointer is tested first, so the later conditions short-circuit while the wx frame
    // does not exist yet.
    return frame && frame->IsShownOnScreen() && app.View()->paints > 0 && !app.Frame()->GetCommandStates().empty();
}

// The bounding box of the pixels of one colour inside area.
CRect Find(const CScreenShot& shot, const CRect& area, std::uint32_t rgb)
{
    // The box starts inverted (left at area.right, right at area.left), so the first match sets
    // all four edges through min and max. If no pixel matches, the box stays inverted with a
    // negative width. For example, red pixels at x 5 to 14 give left 5 and right 15, a width of
    // 10.
    CRect box(area.right, area.bottom, area.left, area.top);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (shot.Pixel(x, y) == rgb)
                box = CRect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                            std::max(box.bottom, y + 1));
    return box;
}

CRect ScreenRect(const wxWindow* window)
{
    const wxRect r = window->GetScreenRect();
    // wx gives x, y, width and height, while CRect wants an exclusive right and bottom, so the
    // width and height are added to the origin.
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

bool SameArea(const CScreenShot& a, const CScreenShot& b, const CRect& area)
{
    // Stops at the first pixel that differs; both shots must cover the area.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}
}

// The menus carry their texts with mnemonics and accelerators, the separators and the recent-file
// entry; items follow the update pass (no handler: disabled; a check handler: a check mark).
TEST(CWxFrame, ShowsMenusFromTheResourceAndFollowsTheUpdatePass)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script
        .Then("frame settled", [&] { return Settled(app); },
              [&] {
                  wxMenuBar* bar = FrameOf(app)->GetMenuBar();
                  ASSERT_NE(bar, nullptr);
                  // Four menus are asserted, so the label checks can use indexes 0 and 3 without
                  // going out of range.
                  ASSERT_EQ(bar->GetMenuCount(), 4u);
                  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
                  EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
                  wxMenu* file = bar->GetMenu(0);
                  ASSERT_EQ(file->GetMenuItemCount(), 6u);
                  EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabel(), "&New\tCtrl+N");
                  EXPECT_EQ(file->FindItemByPosition(1)->GetItemLabel(), "&Open Configuration\tCtrl+O");
                  EXPECT_TRUE(file->FindItemByPosition(2)->IsSeparator());
                  EXPECT_EQ(file->FindItemByPosition(3)->GetItemLabel(), "Recent File");
                  // The recent-file placeholder stays disabled until a file is added.
                  EXPECT_FALSE(file->FindItemByPosition(3)->IsEnabled()) << "no recent file yet";
                  EXPECT_TRUE(file->FindItemByPosition(4)->IsSeparator());
                  EXPECT_EQ(file->FindItemByPosition(5)->GetItemLabel(), "E&xit");
                  EXPECT_EQ(file->FindItemByPosition(0)->GetHelp(), "Create a new document");

                  EXPECT_TRUE(bar->IsEnabled(Id(app, ID_SAMPLE_PLAY)));
                  // A command with no handler is disabled by the update pass.
                  EXPECT_FALSE(bar->IsEnabled(Id(app, ID_SAMPLE_SETTINGS))) << "no handler";
                  EXPECT_TRUE(bar->FindItem(Id(app, ID_SAMPLE_DIRECT))->IsCheckable());
                  EXPECT_TRUE(bar->IsChecked(Id(app, ID_SAMPLE_DIRECT)));
                  EXPECT_TRUE(bar->IsChecked(Id(app, ID_VIEW_TOOLBAR)));
              })
        .Then("pick Direct path from the menu",
              [&] {
                  // The menu event goes straight to the frame's event handler and is processed at
                  // once, so the handler's change to directPath is already visible on the next
                  // line.
                  wxCommandEvent pick(wxEVT_MENU, Id(app, ID_SAMPLE_DIRECT));
                  FrameOf(app)->GetEventHandler()->ProcessEvent(pick);
                  EXPECT_EQ(app.directPath, 0);
              })
        .Then("check mark follows", [&] { return !FrameOf(app)->GetMenuBar()->IsChecked(Id(app, ID_SAMPLE_DIRECT)); },
              [&] { EXPECT_FALSE(FrameOf(app)->GetToolBar()->GetToolState(Id(app, ID_SAMPLE_DIRECT))); })
        .Then("View > Toolbar hides the toolbar",
              [&] {
                  // Each call toggles the toolbar, so two calls leave it shown again.
                  EXPECT_TRUE(app.Frame()->ExecuteCommand(ID_VIEW_TOOLBAR));
                  EXPECT_FALSE(FrameOf(app)->GetToolBar()->IsShown());
                  EXPECT_TRUE(app.Frame()->ExecuteCommand(ID_VIEW_TOOLBAR));
                  EXPECT_TRUE(FrameOf(app)->GetToolBar()->IsShown());
              })
        .Then("an opened file becomes a recent-file entry",
              [&] {
                  app.AddToRecentFileList("/tmp/a & b.ovn");
                  wxMenu* file = FrameOf(app)->GetMenuBar()->GetMenu(0);
                  // The "&" in the path is doubled so it shows as a literal character, while "&1"
                  // makes 1 the mnemonic.
                  EXPECT_EQ(file->FindItemByPosition(3)->GetItemLabel(), "&1 /tmp/a && b.ovn");
                  EXPECT_EQ(file->FindItemByPosition(3)->GetId(), Id(app, ID_FILE_MRU_FILE1));
                  EXPECT_TRUE(file->FindItemByPosition(4)->IsSeparator());
              })
        .Then("close", [&] { app.Frame()->SendMessage(WM_CLOSE); });
    // Script steps run inside RunOnDisplay's event loop, and Finished confirms that the close step
    // was reached.
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// The toolbar shows the program's 16 x 15 images at their size, in order, with separators; a
// checked command shows its button pressed. The status bar has the message pane and the two
// indicator panes, each as wide as its initial text.
TEST(CWxFrame, ShowsDrawnToolbarButtonsAndStatusPanes)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("frame settled", [&] { return Settled(app); },
                [&] {
                    wxToolBar* tools = FrameOf(app)->GetToolBar();
                    ASSERT_NE(tools, nullptr);
                    // Four tools are asserted, so the separator at position 2 and the first tool
                    // at 0 can be read without going out of range.
                    ASSERT_EQ(tools->GetToolsCount(), 4u);
                    EXPECT_EQ(tools->GetToolByPos(0)->GetId(), Id(app, ID_SAMPLE_PLAY));
                    EXPECT_TRUE(tools->GetToolByPos(2)->IsSeparator());
                    EXPECT_EQ(tools->GetToolShortHelp(Id(app, ID_SAMPLE_PLAY)), "Replay");
                    EXPECT_EQ(tools->GetToolLongHelp(Id(app, ID_SAMPLE_PLAY)), "Replay audio");
                    EXPECT_TRUE(tools->GetToolState(Id(app, ID_SAMPLE_DIRECT)));

                    wxStatusBar* status = FrameOf(app)->GetStatusBar();
                    ASSERT_NE(status, nullptr);
                    ASSERT_EQ(status->GetFieldsCount(), 3);
                    EXPECT_EQ(status->GetStatusText(0), "Ready");
                    EXPECT_EQ(status->GetStatusText(1), "AZ=-999");
                    EXPECT_EQ(status->GetStatusText(2), "EL=-999");
                    wxRect pane;
                    ASSERT_TRUE(status->GetFieldRect(1, pane));
                    // The pane is at least as wide as its initial text and less than 40 pixels
                    // wider.
                    EXPECT_GE(pane.width, status->GetTextExtent("AZ=-999").x);
                    EXPECT_LT(pane.width, status->GetTextExtent("AZ=-999").x + 40);

                    // Without Xvfb's screen file, the step ends after the checks above.
                    if (!CanGrabScreen())
                        return;
                    const CScreenShot shot = GrabScreen();
                    SaveScreenShot(shot.Crop(0, 0, 740, 540), "frame");
                    // Each drawn button lands whole and unscaled, left to right.
                    const CRect bar = ScreenRect(tools);
                    // Each pure colour is searched only inside the toolbar's screen rectangle. If
                    // a colour is missing, Find returns an inverted box, and the width and height
                    // checks fail.
                    const CRect red = Find(shot, bar, 0xFF0000), green = Find(shot, bar, 0x00FF00),
                                blue = Find(shot, bar, 0x0000FF);
                    EXPECT_EQ(red.Width(), 10);
                    EXPECT_EQ(red.Height(), 11);
                    EXPECT_EQ(green.Width(), 10);
                    EXPECT_EQ(blue.Height(), 11);
                    EXPECT_LT(red.left, green.left);
                    EXPECT_LT(green.left, blue.left);
                })
        .Then("close", [&] { app.Frame()->SendMessage(WM_CLOSE); });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// "Busy" set with an immediate update is on the screen before the handler returns to the loop,
// and "Ready" after it brings back the same pixels.
TEST(CWxFrame, ImmediatePaneTextRepaintsAtOnce)
{
    SKIP_WITHOUT_DISPLAY();
    // Every check here compares grabbed pixels, so the test is skipped without the screen file.
    if (!CanGrabScreen())
        GTEST_SKIP() << "needs Xvfb's screen file";
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("frame settled", [&] { return Settled(app); },
                [&] {
                    wxStatusBar* status = FrameOf(app)->GetStatusBar();
                    wxRect field;
                    status->GetFieldRect(0, field);
                    // GetFieldRect gives status-bar client coordinates; converting them to screen
                    // coordinates lets them index the full-screen grabs.
                    const wxPoint origin = status->ClientToScreen(field.GetTopLeft());
                    const CRect pane(origin.x, origin.y, origin.x + field.width, origin.y + field.height);
                    const CScreenShot ready = GrabScreen();
                    // The grab runs in the same handler, without a return to the event loop, so
                    // "Busy" can only be on screen if the immediate flag repainted the pane.
                    app.Frame()->GetStatusBar()->SetPaneText(0, "Busy", true);
                    const CScreenShot busy = GrabScreen();
                    EXPECT_FALSE(SameArea(ready, busy, pane)) << "the pane was not repainted at once";
                    app.Frame()->GetStatusBar()->SetPaneText(0, "Ready", true);
                    // Setting "Ready" again must restore exactly the pixels of the first grab.
                    EXPECT_TRUE(SameArea(ready, GrabScreen(), pane));
                })
        .Then("close", [&] { app.Frame()->SendMessage(WM_CLOSE); });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}
