// The view's input: wheel steps along the circuits with their bounds, the keys that turn the
// listener, change auto levels and play or pause, tracker angles and commands, the facing panes
// and the Devices command's state.
#include "DesktopFixture.h"

#include "audio/CHeadTracker.h"
#include "desktop/CommandIds.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include "platform/window/CCmdUI.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CHeadlessWndPeer.h"
#include "platform/window/VirtualKeys.h"

#include <cmath>
#include <numbers>

namespace desktoptest {
namespace {

class COrvantaViewInputTest : public DesktopFixture
{
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        ASSERT_NE(New(), nullptr);
        COrvantaDoc* doc = Doc();
        doc->roomWidth = 6.0f;
        doc->roomDepth = 5.0f;
        doc->roomHeight = 3.0f;
        doc->listener = CPosition(3.0f, 2.5f, 1.5f);
        doc->source.position = CPosition(3.0f, 3.5f, 1.5f);
        doc->source.position.PointAtPosition(doc->listener);
    }

    CPosition& Source() { return Doc()->source.position; }
    int Repaints() const { return static_cast<CHeadlessWndPeer*>(View()->GetPeer())->invalidations; }
    CFrameWnd* Frame() const { return app->GetDocTemplate()->GetFrame(); }

    // The position that one notch gives on circuit 1, computed as the step says.
    static CPosition Horizontal(const CPosition& source, const CPosition& listener, double step)
    {
        const float r = source.DistanceTo(listener.x, listener.y, listener.z);
        const double angle = std::atan2(source.x - listener.x, source.y - listener.y) + step;
        return CPosition(static_cast<float>(listener.x + r * std::sin(angle)),
                         static_cast<float>(listener.y + r * std::cos(angle)), source.z);
    }
};

// Forward notches (positive delta) turn the source counter-clockwise seen from above, by 0.1 rad
// about the listener; other notches, 0 among them, clockwise. Only the sign counts. The source
// then faces the listener, and every notch repaints.
TEST_F(COrvantaViewInputTest, WheelTurnsTheSourceAboutTheListener)
{
    const struct {
        short delta;
        double step;
    } cases[] = {{120, -0.1}, {1, -0.1}, {32767, -0.1}, {-120, 0.1}, {0, 0.1}, {-1, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        const CPosition expected = Horizontal(Source(), Doc()->listener, c.step);
        const int repaints = Repaints();
        View()->OnMouseWheel(0, c.delta, CPoint());
        EXPECT_EQ(Source().x, expected.x);
        EXPECT_EQ(Source().y, expected.y);
        EXPECT_EQ(Source().z, 1.5f);
        CPosition facing = Source();
        facing.PointAtPosition(Doc()->listener);
        EXPECT_EQ(Source().direction.azimuth, facing.direction.azimuth);
        EXPECT_EQ(Repaints(), repaints + 1);
    }
    // Ten forward notches from straight ahead: 1 rad counter-clockwise, at the same distance.
    Source() = CPosition(3.0f, 3.5f, 1.5f);
    for (int i = 0; i < 10; ++i)
        View()->OnMouseWheel(0, 120, CPoint());
    EXPECT_NEAR(std::atan2(Source().x - 3.0, Source().y - 2.5), -1.0, 1e-5);
    EXPECT_NEAR(Source().DistanceTo(3.0f, 2.5f, 1.5f), 1.0, 1e-5);
    // The filters follow: the document's room model has the new source point.
    EXPECT_NE(Doc()->roomModel.sourceX, 0.0f);
}

// A source above the listener: the horizontal radius becomes the full distance at once.
TEST_F(COrvantaViewInputTest, WheelUsesTheThreeDimensionalDistance)
{
    Source() = CPosition(3.0f, 3.5f, 2.5f);
    View()->OnMouseWheel(0, -120, CPoint());
    EXPECT_NEAR(std::hypot(Source().x - 3.0, Source().y - 2.5), std::sqrt(2.0), 1e-5);
    EXPECT_EQ(Source().z, 2.5f);
}

// Circuit 2 turns the source in the y-z plane, forward notches upwards.
TEST_F(COrvantaViewInputTest, WheelOnTheVerticalCircuit)
{
    Doc()->circuit = 2;
    View()->OnMouseWheel(0, 120, CPoint());
    const double angle = std::atan2(0.0, 1.0) + 0.1;
    EXPECT_EQ(Source().x, 3.0f);
    EXPECT_EQ(Source().y, static_cast<float>(2.5f + 1.0f * std::cos(angle)));
    EXPECT_EQ(Source().z, static_cast<float>(1.5f + 1.0f * std::sin(angle)));
    View()->OnMouseWheel(0, 0, CPoint());
    View()->OnMouseWheel(0, -5, CPoint());
    EXPECT_NEAR(Source().z, 1.5f - std::sin(0.1), 1e-5);

    // Any other circuit: no move, but a repaint.
    for (int circuit : {0, 3, -1}) {
        Doc()->circuit = circuit;
        const CPosition before = Source();
        const int repaints = Repaints();
        View()->OnMouseWheel(0, 120, CPoint());
        EXPECT_EQ(Source().x, before.x);
        EXPECT_EQ(Source().y, before.y);
        EXPECT_EQ(Source().z, before.z);
        EXPECT_EQ(Repaints(), repaints + 1);
    }
}

// A step that would reach a wall is refused (0 < coordinate < size, strictly), and the source
// keeps its place and facing; the window is repainted anyway.
TEST_F(COrvantaViewInputTest, WheelStopsStrictlyInsideTheRoom)
{
    const CPosition next = Horizontal(Source(), Doc()->listener, 0.1);
    ASSERT_GT(next.x, 3.0f);
    Source().direction.Set(0.25f, 0.0f);
    const CPosition before = Source();

    Doc()->roomWidth = next.x; // the step would land on the wall x = W
    int repaints = Repaints();
    View()->OnMouseWheel(0, -120, CPoint());
    EXPECT_EQ(Source().x, before.x);
    EXPECT_EQ(Source().y, before.y);
    EXPECT_EQ(Source().direction.azimuth, 0.25f);
    EXPECT_EQ(Repaints(), repaints + 1);

    Doc()->roomWidth = std::nextafter(next.x, 10.0f); // just inside
    View()->OnMouseWheel(0, -120, CPoint());
    EXPECT_EQ(Source().x, next.x);

    // The vertical circuit against the ceiling and the floor.
    Doc()->circuit = 2;
    Source() = CPosition(3.0f, 2.5f, 2.9f); // straight above, 1.4 m
    Doc()->roomHeight = 2.95f;
    View()->OnMouseWheel(0, -120, CPoint()); // z = 1.5 + 1.4 sin(pi/2 - 0.1) > 2.87: inside
    EXPECT_LT(Source().z, 2.9f);
    Source() = CPosition(3.0f, 3.5f, 0.05f);
    const CPosition low = Source();
    View()->OnMouseWheel(0, -120, CPoint()); // z = 1.5 + 1.761 sin(-1.067) < 0: refused
    EXPECT_EQ(Source().y, low.y);
    EXPECT_EQ(Source().z, low.z);
}

// Page Up and Page Down turn the listener by 0.1 rad (wrapping at pi), keep the elevation and
// repaint; Up and Down change the levels of the auto-level sources only, without a repaint.
TEST_F(COrvantaViewInputTest, KeysTurnTheListenerAndChangeAutoLevels)
{
    Doc()->listener.SetDirection(0.0f, 0.2f);
    int repaints = Repaints();
    View()->OnKeyDown(VK_PRIOR, 1, 0);
    EXPECT_EQ(Doc()->listener.direction.azimuth, static_cast<float>(0.0f - 0.1));
    EXPECT_EQ(Doc()->listener.direction.elevation, 0.2f);
    EXPECT_EQ(Repaints(), repaints + 1);
    View()->OnKeyDown(VK_NEXT, 1, 0);
    View()->OnKeyDown(VK_NEXT, 1, 0);
    EXPECT_NEAR(Doc()->listener.direction.azimuth, 0.1f, 1e-6);

    Doc()->listener.SetDirection(3.1f, 0.0f);
    View()->OnKeyDown(VK_NEXT, 1, 0);
    EXPECT_NEAR(Doc()->listener.direction.azimuth, 3.2 - 2 * std::numbers::pi, 1e-5);

    auto* autoNoise = new CAudioSource();
    autoNoise->autoLevel = true;
    autoNoise->level = -10.0f;
    auto* fixedNoise = new CAudioSource();
    fixedNoise->level = -6.0f;
    Doc()->noiseSources = {autoNoise, fixedNoise};
    Doc()->source.autoLevel = true;
    Doc()->source.level = 3.0f;
    repaints = Repaints();
    View()->OnKeyDown(VK_UP, 1, 0);
    View()->OnKeyDown(VK_UP, 1, 0);
    View()->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(Doc()->source.level, 4.0f);
    EXPECT_EQ(autoNoise->level, -9.0f);
    EXPECT_EQ(fixedNoise->level, -6.0f);
    Doc()->source.autoLevel = false;
    View()->OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(Doc()->source.level, 4.0f);
    EXPECT_EQ(autoNoise->level, -10.0f);
    EXPECT_EQ(Repaints(), repaints) << "no repaint for a level";

    // Other keys do nothing.
    const CPosition before = Doc()->listener;
    View()->OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(Doc()->listener.direction.azimuth, before.direction.azimuth);
}

// Space plays while stopped and stops (joining the render thread) while playing; other
// characters do nothing.
TEST_F(COrvantaViewInputTest, SpacePlaysAndPauses)
{
    CHeadlessLoop loop;
    const std::vector<float> signal = TestSignal(44100, 3);
    WriteFloatWav(Path("s.wav"), 44100, 1, signal);
    ASSERT_TRUE(Doc()->source.LoadFile(Path("s.wav").c_str(), 44100));
    Doc()->source.loop = 1;
    View()->OnChar('a', 1, 0);
    EXPECT_EQ(View()->playing, 0);
    View()->OnChar(VK_SPACE, 1, 0);
    EXPECT_EQ(View()->playing, 1);
    EXPECT_NE(View()->renderThread, nullptr);
    EXPECT_FALSE(Frame()->UpdateCommand(ID_AUDIO_DEVICES).enabled) << "Devices only while stopped";
    View()->OnChar(VK_SPACE, 1, 0);
    EXPECT_EQ(View()->playing, 0);
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_TRUE(Frame()->UpdateCommand(ID_AUDIO_DEVICES).enabled);
}

// Tracker angles in whole degrees set the listener's facing, whether playing or not.
TEST_F(COrvantaViewInputTest, TrackerAnglesTurnTheListener)
{
    const int repaints = Repaints();
    View()->SendMessage(WM_TRACKER_ANGLES, static_cast<WPARAM>(static_cast<LPARAM>(-30)), 10);
    EXPECT_EQ(Doc()->listener.direction.azimuth, static_cast<float>(-30 * std::numbers::pi / 180.0));
    EXPECT_EQ(Doc()->listener.direction.elevation, static_cast<float>(10 * std::numbers::pi / 180.0));
    EXPECT_EQ(Repaints(), repaints + 1);
}

// The panes show the facing in whole degrees, truncated toward zero.
TEST_F(COrvantaViewInputTest, PanesShowTheFacingTruncated)
{
    const struct {
        float azimuth, elevation;
        const char* az;
        const char* el;
    } cases[] = {
        {0.0f, 0.0f, "AZ=0", "EL=0"},
        {-0.5f, 0.3f, "AZ=-28", "EL=17"},
        {-0.1f, -0.0174f, "AZ=-5", "EL=0"},
        {3.1415f, 1.5707f, "AZ=179", "EL=89"},
    };
    for (const auto& c : cases) {
        Doc()->listener.SetDirection(c.azimuth, c.elevation);
        const CCmdUI az = Frame()->UpdateCommand(ID_INDICATOR_AZIMUTH, false);
        const CCmdUI el = Frame()->UpdateCommand(ID_INDICATOR_ELEVATION, false);
        EXPECT_EQ(az.text, c.az);
        EXPECT_EQ(el.text, c.el);
        EXPECT_TRUE(az.enabled);
        EXPECT_TRUE(el.enabled);
    }
}

// The tracker commands: disabled without a tracker; a tracker found but not to be opened
// disables them while the switch stays on; switching off faces the listener forward; a reset
// adds the latest azimuth to the offset.
TEST_F(COrvantaViewInputTest, HeadTrackerCommands)
{
    CHeadlessLoop loop;
    const CHeadTracker::HidFunctions saved = CHeadTracker::hid;
    static bool openFails = false;
    static int handle = 0;
    CHeadTracker::hid.open_path = [](const char*) {
        return openFails ? nullptr : reinterpret_cast<hid_device*>(&handle);
    };
    CHeadTracker::hid.set_nonblocking = [](hid_device*, int) { return 0; };
    CHeadTracker::hid.read_timeout = [](hid_device*, unsigned char*, size_t, int) { return 0; };
    CHeadTracker::hid.close = [](hid_device*) {};

    CHeadTracker::found = false;
    EXPECT_FALSE(Frame()->UpdateCommand(ID_HEAD_TRACKER).enabled);
    EXPECT_FALSE(Frame()->UpdateCommand(ID_HEAD_TRACKER_RESET).enabled);
    View()->OnHeadTracker();
    EXPECT_EQ(View()->trackerOn, 0);

    CHeadTracker::found = true;
    EXPECT_TRUE(Frame()->UpdateCommand(ID_HEAD_TRACKER).enabled);
    EXPECT_EQ(Frame()->UpdateCommand(ID_HEAD_TRACKER).checked, 0);
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_HEAD_TRACKER));
    EXPECT_EQ(View()->trackerOn, 1);
    EXPECT_NE(CHeadTracker::device, nullptr);
    EXPECT_EQ(Frame()->UpdateCommand(ID_HEAD_TRACKER).checked, 1);

    Doc()->listener.SetDirection(0.7f, 0.2f);
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_HEAD_TRACKER));
    EXPECT_EQ(View()->trackerOn, 0);
    EXPECT_EQ(CHeadTracker::device, nullptr);
    EXPECT_EQ(Doc()->listener.direction.azimuth, 0.0f);
    EXPECT_EQ(Doc()->listener.direction.elevation, 0.0f);

    CHeadTracker::azimuth = 12.0;
    CHeadTracker::azimuthOffset = 3.0;
    CHeadTracker::elevationOffset = 1.0;
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_HEAD_TRACKER_RESET));
    EXPECT_TRUE(Frame()->ExecuteCommand(ID_HEAD_TRACKER_RESET));
    EXPECT_EQ(CHeadTracker::azimuthOffset, 27.0);
    EXPECT_EQ(CHeadTracker::elevationOffset, 1.0);

    openFails = true;
    Doc()->listener.SetDirection(0.4f, 0.0f);
    View()->OnHeadTracker();
    EXPECT_EQ(View()->trackerOn, 1);
    EXPECT_FALSE(CHeadTracker::found);
    EXPECT_FALSE(Frame()->UpdateCommand(ID_HEAD_TRACKER).enabled);
    EXPECT_EQ(Doc()->listener.direction.azimuth, 0.4f);

    CHeadTracker::hid = saved;
    CHeadTracker::azimuth = 0.0;
    CHeadTracker::azimuthOffset = 0.0;
    CHeadTracker::elevationOffset = 0.0;
}

} // namespace
} // namespace desktoptest
