// The desktop program's own application object on wx, with the texts of its widgets read back:
// menus, toolbar, the facing panes before and after a real Page Up, and the device dialog's lists,
// with the chosen names in the profile after the program has ended.
#include "desktop/COrvantaApp.h"
#include "desktop/CommandIds.h"
#include "platform/window/CFrameWnd.h"
#include "platform/window/CView.h"
#include "platform/window/StandardIds.h"
#include "platform/wx/CWxFramePeer.h"
#include "platform/wx/RunWxApplication.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
// Runs `started` after the base InitInstance succeeds, so the script's timer starts only once the
// frame and the loop exist. The accessors reach through the frame's peer to the wx widgets and the
// wx ids.
class CTestApp : public COrvantaApp
{
public:
    bool InitInstance() override
    {
        // The hook fires only when the base start-up returned true; otherwise the script never
        // starts and `Finished()` stays false, since its steps are still queued.
        const bool ok = COrvantaApp::InitInstance();
        if (ok && started)
            started();
        return ok;
    }
    CFrameWnd* Frame() const { return static_cast<CFrameWnd*>(GetMainWnd()); }
    wxFrame* WxFrame() const { return static_cast<wxFrame*>(WxWindowOf(Frame())); }
    // The frame's peer maps each command of the program to a wx id, so every lookup of a menu item
    // or tool in the wx widgets goes through this and not through the raw command number.
    int Id(UINT command) const { return static_cast<CWxFramePeer*>(Frame()->GetPeer())->WxId(command); }

    std::function<void()> started;
};

// Finds a top-level window that is a modal dialog, shown on screen, with exactly this title, or
// nullptr; the ready conditions use it both to wait for the device dialog to open and to wait for
// it to close.
wxDialog* ShownDialog(const wxString& title)
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog && dialog->IsShownOnScreen() && dialog->IsModal() && dialog->GetTitle() == title)
            return dialog;
    return nullptr;
}

// Lists a menu's items in position order, with "-" for each separator, so a whole menu compares
// against one vector; the labels keep their ampersands and the tab-separated accelerator text.
std::vector<std::string> Labels(wxMenu* menu)
{
    std::vector<std::string> labels;
    for (size_t i = 0; i < menu->GetMenuItemCount(); ++i)
    {
        wxMenuItem* item = menu->FindItemByPosition(i);
        labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabel().utf8_string());
    }
    return labels;
}

// The combo box's entries in list order, as UTF-8.
std::vector<std::string> Items(wxComboBox* combo)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        items.push_back(combo->GetString(i).utf8_string());
    return items;
}
}

TEST(OrvantaWindow, ShowsItsMenusToolbarPanesAndDeviceLists)
{
    SKIP_WITHOUT_DISPLAY();
    // The scene file and the profile read back at the end both live under this temporary home's
    // path.
    CTemporaryHome home;
    const std::string scene = home.path + "/room.ovn";
    // A small scene: room size, listener position and one source. Passed on the command line, it
    // must show up in the frame's title and in the File menu's recent entry.
    std::ofstream(scene) << "[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n[source]\nposition=2.5,3,1.5\n";
    CTestApp app;
    CGuiScript script;
    // The script starts from inside InitInstance, so its first step is polled only after the frame
    // has been created.
    app.started = [&] { script.Start(); };
    std::string captureName;
    std::string renderName;
    // The chained Then calls only queue steps; nothing runs until RunWxApplication below enters
    // the loop, and then each step waits for its condition before its action is posted.
    script
        .Then("frame settled",
              [&] {
                  // Requiring command states makes the enabled and checked tool states asserted
                  // below wait until the frame has collected them.
                  return app.WxFrame() && app.WxFrame()->IsShownOnScreen() && !app.Frame()->GetCommandStates().empty();
              },
              [&] {
                  wxFrame* frame = app.WxFrame();
                  EXPECT_EQ(frame->GetTitle(), "room.ovn - orvanta");
                  wxMenuBar* bar = frame->GetMenuBar();
                  ASSERT_EQ(bar->GetMenuCount(), 4u);
                  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
                  EXPECT_EQ(bar->GetMenuLabel(1), "&Audio");
                  EXPECT_EQ(bar->GetMenuLabel(2), "&View");
                  EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
                  std::vector<std::string> file = Labels(bar->GetMenu(0));
                  // Eleven entries, separators included; index 8 must be the only recent-file
                  // entry.
                  ASSERT_EQ(file.size(), 11u);
                  // The recent scene's entry, however the form numbers it.
                  EXPECT_NE(file[8].find(scene), std::string::npos) << file[8];
                  // Once the path is found in it, the recent entry becomes a fixed word, so the
                  // rest of the menu compares as one literal list whatever the temporary path or
                  // the numbering form.
                  file[8] = "recent";
                  EXPECT_EQ(file, (std::vector<std::string>{"&New\tCtrl+N", "&Open Configuration\tCtrl+O", "-",
                                                            "Open Audio", "Open HRIR", "-", "&Save Captured Audio", "-",
                                                            "recent", "-", "E&xit"}));
                  EXPECT_EQ(Labels(bar->GetMenu(1)),
                            (std::vector<std::string>{"&Play", "P&ause", "-", "&Capture", "-", "&Direct path only",
                                                      "&First reflections", "&Early reverberation ",
                                                      "&Late reverberation", "-", "De&vices"}));
                  EXPECT_EQ(Labels(bar->GetMenu(2)), (std::vector<std::string>{"&HeadTracker", "HeadTracker Reset", "-",
                                                                               "&Toolbar", "&Status Bar"}));
                  EXPECT_EQ(Labels(bar->GetMenu(3)), (std::vector<std::string>{"&About orvanta..."}));
                  EXPECT_EQ(bar->FindItem(app.Id(ID_OPEN_AUDIO))->GetHelp(), "Open sample audio file");

                  wxToolBar* tools = frame->GetToolBar();
                  ASSERT_NE(tools, nullptr);
                  // The array gives the command at each of the eleven toolbar positions, with 0
                  // where a separator must stand.
                  ASSERT_EQ(tools->GetToolsCount(), 11u);
                  const UINT ids[] = {57600, 57601, 57603, 0, 32773, 32774, 0, 32777, 32778, 32788, 32779};
                  for (size_t i = 0; i < 11; ++i)
                  {
                      // Non-zero entries are compared with the wx id the peer maps them to, not
                      // with the number itself.
                      if (ids[i] == 0)
                          EXPECT_TRUE(tools->GetToolByPos(static_cast<int>(i))->IsSeparator()) << i;
                      else
                          EXPECT_EQ(tools->GetToolByPos(static_cast<int>(i))->GetId(), app.Id(ids[i])) << i;
                  }
                  EXPECT_EQ(tools->GetToolShortHelp(app.Id(ID_EARLY_REVERBERATION)), "Early reverberation");
                  EXPECT_FALSE(tools->GetToolEnabled(app.Id(ID_FILE_SAVE))) << "Save never writes over a scene";
                  EXPECT_TRUE(tools->GetToolEnabled(app.Id(ID_FILE_OPEN)));
                  EXPECT_TRUE(tools->GetToolState(app.Id(ID_DIRECT_PATH)));

                  wxStatusBar* status = frame->GetStatusBar();
                  // Field 0 is the message pane; fields 1 and 2 hold azimuth and elevation, both
                  // zero for this scene.
                  ASSERT_EQ(status->GetFieldsCount(), 3);
                  EXPECT_EQ(status->GetStatusText(1), "AZ=0");
                  EXPECT_EQ(status->GetStatusText(2), "EL=0");
              })
        .Then("Page Up, typed",
              [&] {
                  // The simulator types into whichever window has focus, so the active view's wx
                  // window takes it first.
                  wxWindow* view = WxWindowOf(app.Frame()->GetActiveView());
                  view->SetFocus();
                  wxUIActionSimulator keys;
                  // One Page Up; the next step expects the azimuth to read -5 and the elevation to
                  // stay 0.
                  keys.Char(WXK_PAGEUP);
              })
        .Then("the pane follows", [&] { return app.WxFrame()->GetStatusBar()->GetStatusText(1) == "AZ=-5"; },
              [&] { EXPECT_EQ(app.WxFrame()->GetStatusBar()->GetStatusText(2), "EL=0"); })
        .Then("open Devices", [&] { app.Frame()->ExecuteCommand(ID_AUDIO_DEVICES); })
        .Then("the device dialog", [] { return ShownDialog("Orvanta - Audo Device Selection") != nullptr; },
              [&] {
                  wxDialog* dialog = ShownDialog("Orvanta - Audo Device Selection");
                  // Control ids 1000 and 1001; dynamic_cast gives null if a control is missing or
                  // is not a combo box, and the asserts stop the step there.
                  auto* capture = dynamic_cast<wxComboBox*>(dialog->FindWindow(1000));
                  auto* render = dynamic_cast<wxComboBox*>(dialog->FindWindow(1001));
                  ASSERT_NE(capture, nullptr);
                  ASSERT_NE(render, nullptr);
                  // Each list must be "Default" first, then every device name in index order, each
                  // read into a zeroed 256-byte buffer.
                  std::vector<std::string> expectedCapture{"Default"};
                  for (int i = 0; i < app.devices.captureDevices->GetCount(); ++i)
                  {
                      char name[256] = {};
                      app.devices.GetCaptureDeviceName(i, name);
                      expectedCapture.push_back(name);
                  }
                  std::vector<std::string> expectedRender{"Default"};
                  for (int i = 0; i < app.devices.renderDevices->GetCount(); ++i)
                  {
                      char name[256] = {};
                      app.devices.GetRenderDeviceName(i, name);
                      expectedRender.push_back(name);
                  }
                  EXPECT_EQ(Items(capture), expectedCapture);
                  EXPECT_EQ(Items(render), expectedRender);
                  const auto has = [](const std::vector<std::string>& items, const std::string& name) {
                      return std::find(items.begin(), items.end(), name) != items.end();
                  };
                  // A machine without a sound card lists the two null endpoints.
                  if (has(expectedCapture, "Null input (no sound card)"))
                  {
                      EXPECT_TRUE(has(Items(render), "Null output (no sound card)"));
                      captureName = "Null input (no sound card)";
                      renderName = "Null output (no sound card)";
                  }
                  else
                  {
                      captureName = expectedCapture.back();
                      renderName = expectedRender.back();
                  }
                  // The choices are set in code, but OK is pressed by a real click at the button's
                  // centre, e.g. x=125 for a button at x=100 that is 50 wide.
                  capture->SetStringSelection(wxString::FromUTF8(captureName));
                  render->SetStringSelection(wxString::FromUTF8(renderName));
                  wxUIActionSimulator mouse;
                  const wxRect ok = dialog->FindWindow(IDOK)->GetScreenRect();
                  mouse.MouseMove(ok.x + ok.width / 2, ok.y + ok.height / 2);
                  mouse.MouseClick();
              })
        .Then("closed with the names", [] { return ShownDialog("Orvanta - Audo Device Selection") == nullptr; },
              [&] {
                  EXPECT_EQ(app.captureDeviceName, captureName);
                  EXPECT_EQ(app.renderDeviceName, renderName);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    // The path is copied so argv can point at a writable buffer; argc 2 counts the program and the
    // scene, not the trailing null.
    char program[] = "orvanta";
    std::string path = scene;
    char* argv[] = {program, path.data(), nullptr};
    EXPECT_EQ(RunWxApplication(app, 2, argv), 0);
    // True only when every step was taken and the last posted action has run.
    EXPECT_TRUE(script.Finished());
    std::ifstream in(home.path + "/config/Vezodero/orvanta.ini");
    const std::string profile{std::istreambuf_iterator<char>(in), {}};
    // After the program has ended, the profile must hold both names in its settings section,
    // capture first and then render, each on its own line.
    EXPECT_NE(profile.find("[settings]\ncapture=" + captureName + "\nrender=" + renderName + "\n"), std::string::npos)
        << profile;
}
