// The render server's window under Xvfb: its application object run on wx as the program runs
// it, from an empty profile (but for the port), driven from inside its event loop, with curl as
// the HTTP client.
#include "ServerGuiSupport.h"

#include "platform/window/StandardIds.h"
#include "server/ServerIds.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <chrono>

using namespace servergui;

namespace {

// The same pixel values as the process test uses: a playing source's fill and the room's inside.
constexpr std::uint32_t kSource = 0xC08000;
constexpr std::uint32_t kRoom = 0x000000;

// CTestServerApp runs in this process from a profile holding only a free port. Because the script
// starts at the beginning of InitInstance, its steps already run while the start-up message boxes
// are modal.
class ServerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "no display (DISPLAY is not set)";
        port = FreePort();
        WriteProfilePort(home.path, port);
        app.starting = [this] { script.Start(); };
    }

    CTemporaryHome home;
    int port = 0;
    CTestServerApp app;
    CGuiScript script;
};

// Called only while the settings dialog is shown, since ShownDialog returns null otherwise;
// dynamic_cast gives null for an id naming another kind of control.
wxTextCtrl* Edit(int id)
{
    return dynamic_cast<wxTextCtrl*>(ShownDialog("OrvantaServer Settings")->FindWindow(id));
}

// The toolbar starts hidden and View > Toolbar shows it; the panes show their initial texts until
// the view's update handlers first run.
TEST_F(ServerWindowTest, StartsWithTheToolbarHiddenAndThePanes)
{
    std::vector<std::string> panesAtStart;
    // started runs right after InitInstance succeeds and before the event loop, so it sees the
    // panes' initial texts.
    app.started = [&] {
        wxStatusBar* status = FrameWindow(app)->GetStatusBar();
        for (int i = 0; i < status->GetFieldsCount(); ++i)
            panesAtStart.push_back(status->GetStatusText(i).utf8_string());
    };
    // The two start-up boxes are confirmed first; "settled" then waits for the frame, its command
    // states and its first update pass.
    ConfirmStartMessages(script);
    script
        .Then("settled", [&] { return Settled(app); },
              [&] {
                  wxFrame* frame = FrameWindow(app);
                  EXPECT_EQ(frame->GetTitle(), "Untitled - OrvantaServer");
                  wxToolBar* tools = frame->GetToolBar();
                  EXPECT_TRUE(tools == nullptr || !tools->IsShown());
                  wxMenuBar* bar = frame->GetMenuBar();
                  ASSERT_EQ(bar->GetMenuCount(), 4u);
                  EXPECT_EQ(bar->GetMenuLabel(1), "&Edit");
                  EXPECT_EQ(bar->GetMenu(1)->FindItemByPosition(0)->GetItemLabel(), "&Settings");
                  EXPECT_EQ(bar->GetMenu(1)->FindItemByPosition(0)->GetHelp(), "Edit Server Settings");
                  EXPECT_EQ(bar->GetMenu(3)->FindItemByPosition(0)->GetItemLabel(), "&About orvantaserver...");
                  // A new untitled document leaves Save and Save As disabled while Settings is
                  // enabled.
                  EXPECT_FALSE(bar->IsEnabled(WxId(app, ID_FILE_SAVE)));
                  EXPECT_FALSE(bar->IsEnabled(WxId(app, ID_FILE_SAVE_AS)));
                  EXPECT_TRUE(bar->IsEnabled(WxId(app, ID_EDIT_SETTINGS)));
                  const wxMenuItem* toolbarItem = bar->FindItem(WxId(app, ID_VIEW_TOOLBAR));
                  EXPECT_FALSE(toolbarItem->IsCheckable() && toolbarItem->IsChecked()) << "no check mark";
                  wxStatusBar* status = frame->GetStatusBar();
                  ASSERT_EQ(status->GetFieldsCount(), 4);
                  // The update handlers have replaced the -999 start values with 0.
                  EXPECT_EQ(status->GetStatusText(1), "OFF");
                  EXPECT_EQ(status->GetStatusText(2), "AZ=0");
                  EXPECT_EQ(status->GetStatusText(3), "EL=0");
                  // HttpGet runs curl synchronously, so this step blocks until curl returns, which
                  // takes at most 60 s.
                  EXPECT_EQ(HttpGet(port, "/"), Page("On-line"));
                  // The command reaches the frame's handler as a menu event, the same path a menu
                  // pick takes; WxId turns the command id into the wx id the frame's peer assigned
                  // it.
                  wxCommandEvent pick(wxEVT_MENU, WxId(app, ID_VIEW_TOOLBAR));
                  frame->GetEventHandler()->ProcessEvent(pick);
              })
        .Then("toolbar shown", [&] { return FrameWindow(app)->GetToolBar() && FrameWindow(app)->GetToolBar()->IsShown(); },
              [&] {
                  EXPECT_EQ(FrameWindow(app)->GetToolBar()->GetToolsCount(), 9u);
                  if (CanGrabScreen())
                      SaveScreenShot(GrabScreen().Crop(0, 0, 1024, 768), "server-toolbar");
                  // Closing the main frame ends the event loop, so RunServer returns below.
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunServer(app, {}), 0);
    EXPECT_TRUE(script.Finished());
    // The panes as started captured them: pane 1 is already "OFF", while panes 2 and 3 still show
    // -999.
    ASSERT_EQ(panesAtStart.size(), 4u);
    EXPECT_EQ(panesAtStart[1], "OFF");
    EXPECT_EQ(panesAtStart[2], "AZ=-999");
    EXPECT_EQ(panesAtStart[3], "EL=-999");
}

// A "/set" posts the engine refresh: pane 0 shows "Busy" on the screen while it runs, then
// "Ready". A thread of its own watches the pane in Xvfb's screen file while the GUI thread
// refreshes; the first set waits until it has looked, and as a loaded machine may not let it
// look during a short refresh, sets follow until it has seen one.
TEST_F(ServerWindowTest, BusyThenReadyAfterASet)
{
    if (!CanGrabScreen())
        GTEST_SKIP() << "needs Xvfb's screen file";
    // Mapped once here so the watcher thread can read pixels without touching any wx object.
    CScreenFile screen;
    ASSERT_TRUE(screen.IsOpen());
    CRect pane;
    std::vector<std::uint32_t> busy;
    std::vector<std::uint32_t> ready;
    std::mutex seenLock;
    std::string seen; // 'B' busy, 'R' ready, in the order they were on the screen
    const auto seenNow = [&] {
        std::lock_guard<std::mutex> hold(seenLock);
        return seen;
    };
    std::atomic<bool> watching{false};
    std::thread watcher;
    std::unique_ptr<CClientRequest> set;
    int sets = 1;
    ConfirmStartMessages(script);
    script
        .Then("settled", [&] { return Settled(app); },
              [&] {
                  wxStatusBar* status = FrameWindow(app)->GetStatusBar();
                  wxRect field;
                  status->GetFieldRect(0, field);
                  // The field rectangle is in the status bar's client coordinates; moving it to
                  // screen coordinates lets it index the screen file.
                  const wxPoint origin = status->ClientToScreen(field.GetTopLeft());
                  pane = CRect(origin.x, origin.y, origin.x + field.width, origin.y + field.height);
                  // What the two texts look like in that pane.
                  app.Frame()->statusBar.SetPaneText(0, "Busy", true);
                  GrabScreen();
                  busy = screen.Area(pane);
                  app.Frame()->statusBar.SetPaneText(0, "Ready", true);
                  GrabScreen();
                  ready = screen.Area(pane);
                  ASSERT_NE(busy, ready);
                  watching = true;
                  // Pixels matching neither reference (for example a half-drawn pane) count as '?'
                  // and are ignored. A state is appended only when it differs from the last one,
                  // so seen grows "R", "RB", "RBR", and the thread stops itself at three. It
                  // captures locals by reference, so it must be joined before they go.
                  watcher = std::thread([&] {
                      while (watching) {
                          const std::vector<std::uint32_t> now = screen.Area(pane);
                          const char state = now == busy ? 'B' : now == ready ? 'R' : '?';
                          std::lock_guard<std::mutex> hold(seenLock);
                          if (state != '?' && (seen.empty() || seen.back() != state))
                              seen.push_back(state);
                          if (seen.size() >= 3)
                              return;
                      }
                  });
              })
        // The watcher has seen "Ready" before the first set, however late a loaded machine ran it.
        .Then("watching", [&] { return seenNow() == "R"; },
              [&] { set = std::make_unique<CClientRequest>(port, "/set?room_width=6"); })
        .Then("answered and refreshed",
              [&] { return set->Done() && app.Doc()->busy_status == 0 && app.Doc()->roomModel.roomX > 700.0f; },
              [&] {
                  // This step is reached once curl has its reply, the document's busy_status is 0
                  // and roomModel.roomX is above 700.
                  EXPECT_EQ(set->Reply(), Page("SetParameters<p>OK\n"));
                  EXPECT_EQ(FrameWindow(app)->GetStatusBar()->GetStatusText(0), "Ready");
              })
        .Then("seen on the screen",
              [&] {
                  if (seenNow().size() >= 3)
                      return true;
                  // A new set goes out only after the previous one is answered and the document is
                  // idle, at most 999 more times. 6 + sets % 2 gives 7, 6, 7 and so on, so every
                  // set changes the width and causes a refresh. Each runs on its own thread so the
                  // GUI thread stays free to refresh.
                  if (set->Done() && app.Doc()->busy_status == 0 && sets < 1000) {
                      set = std::make_unique<CClientRequest>(port, "/set?room_width=" + std::to_string(6 + sets % 2));
                      ++sets;
                  }
                  return false;
              },
              [&] {
                  // The watcher is stopped and joined before seen is read; exactly one busy spell
                  // between two ready states is expected.
                  watching = false;
                  watcher.join();
                  EXPECT_EQ(seen, "RBR");
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunServer(app, {}), 0);
    // If the script stopped before its last step, the watcher is still joinable here, and
    // destroying a joinable std::thread would call std::terminate.
    watching = false;
    if (watcher.joinable())
        watcher.join();
    EXPECT_TRUE(script.Finished());
}

// The settings dialog shows the class library's range messages and stays open on the failing
// field; meanwhile the GUI thread keeps answering requests: a "/play" sent while it is open is
// answered.
TEST_F(ServerWindowTest, SettingsDialogRangeMessagesAndRequestsWhileOpen)
{
    std::unique_ptr<CClientRequest> play;
    // Adds three steps for one bad value. First the value is typed and OK is clicked with the real
    // pointer. Then the range message is checked and the dialog is confirmed as its parent. Once
    // the message closes, the dialog must still be open with focus on the failing field.
    const auto failing = [&](int id, const std::string& text, const std::string& message) {
        script
            .Then("enter " + text,
                  [id, text] {
                      Edit(id)->SetValue(wxString::FromUTF8(text));
                      Click(ShownDialog("OrvantaServer Settings")->FindWindow(IDOK));
                  })
            .Then("message for " + text, [] { return ShownMessage() != nullptr; },
                  [message, text] {
                      CWxMessageBox* box = ShownMessage();
                      EXPECT_EQ(box->GetText().utf8_string(), message);
                      EXPECT_EQ(box->GetParent(), ShownDialog("OrvantaServer Settings"));
                      // Only the first bad value is saved as a screenshot.
                      if (CanGrabScreen() && text == "65536")
                          SaveScreenShot(GrabScreen().Crop(0, 0, 1024, 768), "server-settings-range");
                      box->EndModal(wxID_OK);
                  })
            .Then("still open on the field after " + text, [] { return ShownMessage() == nullptr; },
                  [id] {
                      ASSERT_NE(ShownDialog("OrvantaServer Settings"), nullptr) << "the dialog closed";
                      EXPECT_EQ(wxWindow::FindFocus(), Edit(id));
                  });
    };
    ConfirmStartMessages(script);
    script
        .Then("settled", [&] { return Settled(app); },
              [&] {
                  wxCommandEvent pick(wxEVT_MENU, WxId(app, ID_EDIT_SETTINGS));
                  FrameWindow(app)->GetEventHandler()->ProcessEvent(pick);
              })
        .Then("dialog shown", [] { return ShownDialog("OrvantaServer Settings") != nullptr; },
              [&] {
                  wxDialog* dialog = ShownDialog("OrvantaServer Settings");
                  std::vector<std::string> groups;
                  for (wxWindow* child : dialog->GetChildren())
                      if (auto* box = dynamic_cast<wxStaticBox*>(child))
                          groups.push_back(box->GetLabel().utf8_string());
                  // Sorted so the order of the dialog's children does not matter.
                  std::sort(groups.begin(), groups.end());
                  EXPECT_EQ(groups, (std::vector<std::string>{"Audio Configuration", "Head-related Impulse Responses",
                                                              "Web Server"}));
                  // With an empty profile every field shows its default, except the port written
                  // for the test.
                  EXPECT_EQ(Edit(IDC_PORT)->GetValue(), std::to_string(port));
                  EXPECT_EQ(Edit(IDC_RATE)->GetValue(), "44100");
                  EXPECT_EQ(Edit(IDC_LEVEL)->GetValue(), "80");
                  EXPECT_EQ(Edit(IDC_REVERB)->GetValue(), "0.05");
                  auto* devices = dynamic_cast<wxComboBox*>(dialog->FindWindow(IDC_RENDER_DEVICE));
                  ASSERT_NE(devices, nullptr);
                  EXPECT_GE(devices->GetCount(), 1u);
                  if (CanGrabScreen())
                      SaveScreenShot(GrabScreen().Crop(0, 0, 1024, 768), "server-settings");
                  // Sent from its own thread while the dialog's modal loop runs; the next step
                  // waits for the reply with the dialog still open.
                  play = std::make_unique<CClientRequest>(port, "/play");
              })
        .Then("/play answered while the dialog is open", [&] { return play->Done(); },
              [&] {
                  EXPECT_EQ(play->Reply(), Page("Play<p>OK\n"));
                  EXPECT_NE(ShownDialog("OrvantaServer Settings"), nullptr);
              });
    // Each bad value lies just outside its field's range. Afterwards the field is set back to a
    // valid value, so the next OK fails only on the field the next case is about.
    failing(IDC_PORT, "65536", "Enter an integer between 1 and 65535.");
    script.Then("port back", [&] { Edit(IDC_PORT)->SetValue(std::to_string(port)); });
    failing(IDC_PORT, "0", "Enter an integer between 1 and 65535.");
    script.Then("port back", [&] { Edit(IDC_PORT)->SetValue(std::to_string(port)); });
    failing(IDC_RATE, "96000", "Enter an integer between 16000 and 48000.");
    script.Then("rate back", [] { Edit(IDC_RATE)->SetValue("44100"); });
    failing(IDC_LEVEL, "100.5", "Enter a number between 0 and 100.");
    script.Then("level back", [] { Edit(IDC_LEVEL)->SetValue("80"); });
    failing(IDC_PCA, "17", "Enter an integer between 0 and 16.");
    script.Then("terms back", [] { Edit(IDC_PCA)->SetValue("0"); });
    failing(IDC_REVERB, "6", "Enter a number between 0 and 5.");
    script.Then("reverberation back", [] { Edit(IDC_REVERB)->SetValue("0.05"); });
    // 257 characters, one more than the limit of 256.
    failing(IDC_HRIR_FILE, std::string(257, 'x'), "Enter no more than 256 characters.");
    script
        .Then("cancel",
              [] {
                  // The HRIR field is emptied and the dialog cancelled, so nothing entered is
                  // stored.
                  Edit(IDC_HRIR_FILE)->SetValue("");
                  Click(ShownDialog("OrvantaServer Settings")->FindWindow(IDCANCEL));
              })
        .Then("closed", [] { return ShownDialog("OrvantaServer Settings") == nullptr; },
              [&] {
                  // After cancelling, the sample rate is still the default 44100.
                  EXPECT_EQ(app.srate, 44100);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunServer(app, {}), 0);
    EXPECT_TRUE(script.Finished());
}

// OK with valid values stores them and says they take effect at the next start.
TEST_F(ServerWindowTest, SettingsConfirmedAreStored)
{
    ConfirmStartMessages(script);
    script
        .Then("settled", [&] { return Settled(app); },
              [&] {
                  wxCommandEvent pick(wxEVT_MENU, WxId(app, ID_EDIT_SETTINGS));
                  FrameWindow(app)->GetEventHandler()->ProcessEvent(pick);
              })
        .Then("dialog shown", [] { return ShownDialog("OrvantaServer Settings") != nullptr; },
              [] {
                  // The port and rate are valid. A reverberation of 5 passes the dialog's range of
                  // 0 to 5 but is reduced afterwards, with a message.
                  Edit(IDC_PORT)->SetValue("40000");
                  Edit(IDC_RATE)->SetValue("16000");
                  Edit(IDC_REVERB)->SetValue("5");
                  Click(ShownDialog("OrvantaServer Settings")->FindWindow(IDOK));
              });
    // The limit message comes first, then the restart notice, which has type MB_OK rather than the
    // exclamation icon.
    ConfirmMessage(script, "Reverberation time limited to maximum supported value");
    ConfirmMessage(script, "Changed settings will take effect after program restart", MB_OK);
    script.Then("stored", [] { return ShownMessage() == nullptr && ShownDialog("OrvantaServer Settings") == nullptr; },
              [&] {
                  EXPECT_EQ(app.srate, 16000);
                  // The stored reverberation is the reduced value; it is compared with the same
                  // float expression, so equality is exact.
                  EXPECT_EQ(app.reverb, static_cast<float>(4062 * 0.001));
                  EXPECT_EQ(app.GetProfileInt("settings", "srate", 0), 16000u);
                  // The profile already holds the new port, though the running server keeps its
                  // current one.
                  EXPECT_EQ(app.GetProfileInt("settings", "portno", 0), 40000u);
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunServer(app, {}), 0);
    EXPECT_TRUE(script.Finished());
}

// A scene named on the command line: after "/play" of slot 0 the first source is drawn filled
// and the second hollow, at the pixels the view's scale gives.
TEST_F(ServerWindowTest, ScreenShotShowsAFilledAndAHollowSource)
{
    if (!CanGrabScreen())
        GTEST_SKIP() << "needs Xvfb's screen file";
    // The same tone and scene as in the process test, written into this test's home.
    ASSERT_EQ(std::system(("sox -q -r 44100 -n -c 1 " + home.path + "/tone.wav synth 1 sine 440").c_str()), 0);
    const std::string scene = home.path + "/scene.ovn";
    std::ofstream(scene) << "[config]\nroom=4 3 2.5\n[listener]\nhrir=sphere\nposition=2 1.5 1.25\n"
                            "[source]\naudio=tone.wav\nloop=on\nposition=1 1.5 1.25\n"
                            "[source]\naudio=tone.wav\nposition=3 2 1\n";
    std::unique_ptr<CClientRequest> play;
    ConfirmStartMessages(script);
    script
        .Then("settled", [&] { return Settled(app); },
              [&] {
                  EXPECT_EQ(FrameWindow(app)->GetTitle(), "scene.ovn - OrvantaServer");
                  // Played from a thread of its own so that the GUI thread can answer it.
                  play = std::make_unique<CClientRequest>(port, "/play?select=1");
              })
        .Then("playing and painted", [&] { return play->Done() && app.View()->playingMask == 1; },
              [&] {
                  // Waits on playingMask == 1, the state in which the first source is drawn
                  // filled.
                  EXPECT_EQ(play->Reply(), Page("Play<p>OK\n"));
                  // Update repaints the invalid area at once, so the grab in the next step sees
                  // the new drawing.
                  WxWindowOf(app.View())->Update();
              })
        .Then("shot",
              [&] {
                  CorvantaserverView* view = app.View();
                  const CRect client = ClientOnScreen(WxWindowOf(view));
                  const CScreenShot shot = GrabScreen();
                  SaveScreenShot(shot.Crop(client.left, client.top, client.Width(), client.Height()), "server-view");
                  // The view's own origin and pixelsPerMetre map metres to client pixels, with y
                  // flipped because screen rows grow downwards.
                  const auto pixel = [&](double x, double y) {
                      const int px = static_cast<int>(view->originX + 0.5 + view->pixelsPerMetre * x);
                      const int py = static_cast<int>(client.Height() + 0.5 - view->originY - view->pixelsPerMetre * y);
                      return shot.Pixel(client.left + px, client.top + py);
                  };
                  // The room fills the client area less at least 10 pixels all round.
                  EXPECT_EQ(shot.Pixel(client.left + 2, client.top + 2), 0x800000u);
                  EXPECT_EQ(pixel(0.5, 0.5), kRoom);
                  EXPECT_EQ(pixel(1.0, 1.5), kSource) << "playing: filled";
                  EXPECT_EQ(pixel(3.0, 2.0), kRoom) << "paused: hollow";
                  // The paused one's outline is there: its pixels in a box around its centre.
                  int outline = 0;
                  // r is 0.12 m in pixels, and the box of (2r + 1) squared points around the
                  // paused source is sampled: 49 by 49 at 200 pixels per metre. More than 20
                  // source-coloured points there show its outline, even though its centre shows
                  // the room.
                  const int r = static_cast<int>(view->pixelsPerMetre * 0.12);
                  for (int dy = -r; dy <= r; ++dy)
                      for (int dx = -r; dx <= r; ++dx)
                          outline += pixel(3.0 + dx / view->pixelsPerMetre, 2.0 + dy / view->pixelsPerMetre) == kSource;
                  EXPECT_GT(outline, 20);
                  EXPECT_EQ(pixel(2.0, 1.5), 0x40C040u) << "the listener";
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    // With the scene on the command line the frame's title becomes "scene.ovn - OrvantaServer",
    // which the first step checks.
    EXPECT_EQ(RunServer(app, {scene}), 0);
    EXPECT_TRUE(script.Finished());
}

} // namespace
