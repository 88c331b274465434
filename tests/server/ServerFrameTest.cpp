/*
 * Tests the server's main frame in one process: its initial toolbar and status panes, and how it
 * handles refresh, play, pause, reset, head-tracking and close messages. Most tests build a
 * ServerFixture and drive the frame with SendMessage or PostMessage. Posted messages are run by
 * pumping the fixture's loop until a condition holds. Two test helpers replace process-wide state
 * and restore it when destroyed: PaneRecordingForm installs itself as the UI form so frames get a
 * recording peer, and FakeTracker swaps the head tracker's hid function table.
 */
#include "ServerTestSupport.h"

#include "platform/window/CHeadlessForm.h"
#include "platform/window/CHeadlessWndPeer.h"
#include "platform/window/StandardIds.h"

#include <atomic>
#include <fstream>
#include <sstream>

using namespace servertest;

namespace {

// Frames whose status-pane changes are written down with their text and repaint flag.
class PaneRecordingForm : public CHeadlessForm
{
public:
    // One status-pane notification, holding the pane's text as read at the moment of the
    // notification rather than later.
    struct Change {
        int index;
        std::string text;
        bool immediate;
    };
    std::vector<Change> changes;

    class Peer : public CHeadlessWndPeer
    {
    public:
        // Holds references only, so the form and the window must outlive this peer.
        Peer(PaneRecordingForm& form, CWnd& window) : form(form), window(window) {}
        void StatusPaneChanged(int index, bool immediate) override
        {
            // The cast holds because CreatePeer hands this peer only to windows of kind Frame.
            auto& frame = static_cast<CFrameWnd&>(window);
            form.changes.push_back({index, frame.GetStatusBar()->GetPaneText(index), immediate});
        }

    private:
        PaneRecordingForm& form;
        CWnd& window;
    };

    // Installing in the constructor means the form must exist before the ServerFixture, so the
    // frame's peer comes from this form.
    PaneRecordingForm() { previous = CUiForm::Install(this); }
    ~PaneRecordingForm() override { CUiForm::Install(previous); }
    // Frames get the recording peer; every other window kind gets the headless default.
    std::unique_ptr<CWndPeer> CreatePeer(CWnd& window, WindowKind kind, CWnd* parent) override
    {
        if (kind == WindowKind::Frame)
            return std::make_unique<Peer>(*this, window);
        return CHeadlessForm::CreatePeer(window, kind, parent);
    }

private:
    // The form that was installed before this one, put back by the destructor.
    CUiForm* previous;
};

TEST(ServerFrame, StartsWithAHiddenToolbarAndItsPanes)
{
    ServerFixture server;
    CMainFrame* frame = server.Frame();
    EXPECT_TRUE(frame->toolBar.IsCreated());
    EXPECT_FALSE(frame->toolBar.IsVisible());
    // Four panes: a separator for the message text, then three indicator panes.
    ASSERT_EQ(frame->statusBar.GetCount(), 4);
    EXPECT_EQ(frame->statusBar.GetItemID(0), ID_SEPARATOR);
    // Before any update pass the panes hold their placeholder texts; -999 is never a real reading
    // here.
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "OFF");
    EXPECT_EQ(frame->statusBar.GetPaneText(2), "AZ=-999");
    EXPECT_EQ(frame->statusBar.GetPaneText(3), "EL=-999");
    // The update pass then fills them from the view.
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->statusBar.GetPaneText(1), "OFF");
    EXPECT_EQ(frame->statusBar.GetPaneText(2), "AZ=0");
    EXPECT_EQ(frame->statusBar.GetPaneText(3), "EL=0");
}

TEST(ServerFrame, RefreshShowsBusyThenReadyAtOnce)
{
    // Declared before the fixture so the frame is created with the recording peer.
    PaneRecordingForm form;
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    doc.room_width = 6.0f;
    // Drops the pane changes made while the server started, so only the refresh's changes are
    // counted.
    form.changes.clear();
    ASSERT_TRUE(server.Frame()->PostMessage(WM_REFRESH_ENGINE));
    ASSERT_TRUE(server.PumpUntil([&] { return form.changes.size() >= 2; }));
    // Exactly two changes: Busy when the refresh begins and Ready when it ends, each with an
    // immediate repaint.
    ASSERT_EQ(form.changes.size(), 2u);
    EXPECT_EQ(form.changes[0].index, 0);
    EXPECT_EQ(form.changes[0].text, "Busy");
    EXPECT_TRUE(form.changes[0].immediate);
    EXPECT_EQ(form.changes[1].text, "Ready");
    EXPECT_TRUE(form.changes[1].immediate);
    EXPECT_EQ(doc.busy_status, 0);
    // Compared exactly, so the expected value repeats the same mix of double and float steps.
    EXPECT_EQ(doc.roomModel.roomX, static_cast<float>(44100.0 * 6.0f / 334.0));
}

TEST(ServerFrame, PlayAndPauseSentFromAnotherThreadWaitForTheChange)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25));
    server.AddSource(5, Tone(1000, 25));
    const HWND frame = server.app->GetMainWndHandle();
    std::atomic<int> seenAfterPlay{-1};
    std::atomic<int> seenAfterPause{-1};
    // SendMessage from another thread blocks until the GUI thread handles the message. The client
    // can therefore read the mask right after each send, while the main thread pumps.
    std::thread client([&] {
        ::SendMessage(frame, WM_PLAY_SOURCES, static_cast<WPARAM>(0xFFFFFFFFu));
        seenAfterPlay = view->playingMask.load();
        ::SendMessage(frame, WM_PAUSE_SOURCES, 1);
        seenAfterPause = view->playingMask.load();
    });
    ASSERT_TRUE(server.PumpUntil([&] { return seenAfterPause != -1; }));
    client.join();
    // Playing all sources with mask 0xFFFFFFFF starts only the two that exist: bits 0 and 5 give
    // 0x21. Pausing with mask 1 then clears bit 0, leaving 0x20.
    EXPECT_EQ(seenAfterPlay, 0x21);
    EXPECT_EQ(seenAfterPause, 0x20);
    server.DetachStream();
}

TEST(ServerFrame, ResetIsPostedAndRunsOnTheGuiThread)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    server.AddSource(4, Tone(1000, 25));
    doc.render_mode = 1;
    doc.room_depth = 7.0f;
    // Posted rather than sent, so nothing happens until the loop is pumped. Clearing source slot 4
    // shows that the reset has run.
    ASSERT_TRUE(::PostMessage(server.app->GetMainWndHandle(), WM_RESET_SCENE));
    ASSERT_TRUE(server.PumpUntil([&] { return doc.sources[4] == nullptr; }));
    // The changed render mode and depth are back at the values the reset restores.
    EXPECT_EQ(doc.render_mode, 15);
    EXPECT_EQ(doc.room_depth, 3.0f);
}

TEST(ServerFrame, HeadTrackingTypes)
{
    ServerFixture server;
    CMainFrame* frame = server.Frame();
    CorvantaserverView* view = server.View();
    // No tracker on this machine: on and off change nothing, and tracking is not reported.
    frame->SendMessage(WM_HEAD_TRACKING, 1);
    EXPECT_EQ(view->trackerOn, 0);
    frame->SendMessage(WM_HEAD_TRACKING, 0);
    EXPECT_EQ(view->trackerOn, 0);

    // Resets move the offsets so that the next report reads the wanted angle.
    CHeadTracker::azimuth = 10.0;
    CHeadTracker::elevation = -4.0;
    CHeadTracker::azimuthOffset = 1.0;
    CHeadTracker::elevationOffset = 0.0;
    // Type 2 resets only the azimuth offset, and type 3 only the elevation offset. Type 4 leaves
    // both offsets unchanged.
    frame->SendMessage(WM_HEAD_TRACKING, 2, 30);
    EXPECT_EQ(CHeadTracker::azimuthOffset, -19.0);
    EXPECT_EQ(CHeadTracker::elevationOffset, 0.0);
    frame->SendMessage(WM_HEAD_TRACKING, 3, -10);
    EXPECT_EQ(CHeadTracker::elevationOffset, 6.0);
    frame->SendMessage(WM_HEAD_TRACKING, 4, 50);
    EXPECT_EQ(CHeadTracker::azimuthOffset, -19.0);
    EXPECT_EQ(CHeadTracker::elevationOffset, 6.0);
    // The tracker's angles and offsets are static, so they are zeroed for the tests that follow.
    CHeadTracker::azimuth = CHeadTracker::elevation = 0.0;
    CHeadTracker::azimuthOffset = CHeadTracker::elevationOffset = 0.0;
}

// One EDTracker behind the tracker's hidapi seam, sending one report per read.
struct FakeTracker {
    // Static because the hid table holds captureless lambdas, which can reach only static state.
    static inline bool openFails = false;
    // Counts read calls, so a test can wait until the timer has polled the device.
    static inline int reads = 0;
    static inline char path[] = "/dev/hidraw-test";
    static inline wchar_t product[] = L"EDTracker EDTracker2";
    static inline hid_device_info info{};
    static inline int handle = 0;
    // Initialised before the constructor body replaces the table, so it holds the table that was
    // in use before.
    CHeadTracker::HidFunctions saved = CHeadTracker::hid;

    explicit FakeTracker(bool failOpen)
    {
        openFails = failOpen;
        reads = 0;
        CHeadTracker::hid = {
            [] { return 0; },
            [](unsigned short, unsigned short) -> hid_device_info* {
                // Enumeration always reports this one device with the fixed path and product
                // string.
                info = hid_device_info{};
                info.path = path;
                info.product_string = product;
                return &info;
            },
            [](hid_device_info*) {},
            [](const char*) { return openFails ? nullptr : reinterpret_cast<hid_device*>(&handle); },
            [](hid_device*, int) { return 0; },
            [](hid_device*, unsigned char* data, size_t, int) {
                // Every read writes the same report: azimuth low byte in data[1], high byte in
                // data[2], and a length of 9.
                ++reads;
                const int azimuth = 8192; // 45 degrees
                data[1] = azimuth & 0xFF;
                data[2] = azimuth >> 8;
                return 9;
            },
            [](hid_device*) {},
            [] { return 0; },
        };
    }
    // Puts the real table back; declared before the fixture, this runs after the fixture is gone.
    ~FakeTracker() { CHeadTracker::hid = saved; }
};

TEST(ServerFrame, TrackingIsOnOnlyWhenTheTrackerStarted)
{
    // Runs once with a working open and once with a failing open, each with a fresh tracker and
    // server.
    for (bool failOpen : {false, true}) {
        FakeTracker tracker(failOpen);
        ServerFixture server;
        CMainFrame* frame = server.Frame();
        CorvantaserverView* view = server.View();
        // The fake enumeration lets the server find the device at startup, in both passes.
        ASSERT_TRUE(CHeadTracker::found);
        frame->SendMessage(WM_HEAD_TRACKING, 1);
        EXPECT_EQ(view->trackerOn, failOpen ? 0 : 1) << failOpen;
        if (failOpen) {
            // A failed open clears found as well as leaving tracking off.
            EXPECT_FALSE(CHeadTracker::found);
            continue;
        }
        // The timer's reports turn the listener.
        ASSERT_TRUE(server.PumpUntil([&] { return FakeTracker::reads > 0; }));
        EXPECT_NEAR(server.Doc()->listener.direction.azimuth, 45 * 3.14159265 / 180, 1e-6);
        frame->SendMessage(WM_HEAD_TRACKING, 1); // already on: nothing
        EXPECT_EQ(view->trackerOn, 1);
        frame->SendMessage(WM_HEAD_TRACKING, 0);
        EXPECT_EQ(view->trackerOn, 0);
        // Switching off closes the device and clears the handle.
        EXPECT_EQ(CHeadTracker::device, nullptr);
        frame->SendMessage(WM_HEAD_TRACKING, 0); // already off: nothing
        EXPECT_EQ(view->trackerOn, 0);
    }
}

TEST(ServerFrame, ClosingReleasesWaitingRequestsAndSavesThePlacement)
{
    // Held by pointer so the fixture, and its home directory, stay alive after the document is
    // closed until the profile is read.
    auto server = std::make_unique<ServerFixture>();
    const HWND frame = server->app->GetMainWndHandle();
    server->Frame()->MoveWindow(20, 30, 640, 480, false);
    server->app->GetDocTemplate()->CloseDocument();
    // The dispatcher is shut down: a send from a connection thread returns at once.
    std::thread client([frame] { EXPECT_EQ(::SendMessage(frame, WM_PLAY_SOURCES, 1), 0); });
    client.join();
    std::ifstream in(server->home.File("config/Orvanta/OrvantaServer.ini"));
    std::stringstream text;
    text << in.rdbuf();
    // The whole profile is compared, so the section and key order is part of what is tested.
    EXPECT_EQ(text.str(), "[position]\nmaximised=0\nleft=20\ntop=30\nwidth=640\nheight=480\n");
}

} // namespace
