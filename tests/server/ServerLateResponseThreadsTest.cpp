// A late response that takes long is computed off the GUI thread: while a probe holds the
// computation, "/status" reports busy, "/play" is carried out and the render thread keeps the
// response in use; the new response is swapped in when it comes, unless a reset or a newer
// refresh has made it stale.
#include "LoopbackExchange.h"
#include "ServerTestSupport.h"

#include "server/StatusReport.h"
#include "tests/core/SlowWorkGate.h"

#include <future>
#include <string>
#include <vector>

using namespace servertest;

namespace {

struct Room {
    float w, d, h, wall, floor, ceiling, seconds;
};
// Responses too long to be computed on the GUI thread (a tenth of a second or more), and short
// enough for a loaded machine under the thread sanitizer.
const Room kBedroom{4.0f, 3.0f, 2.5f, 0.9f, 0.9f, 0.9f, 0.5f};
const Room kOffice{5.0f, 4.0f, 3.0f, 0.9f, 0.9f, 0.9f, 0.6f};
const Room kStudy{3.0f, 3.0f, 2.5f, 0.9f, 0.9f, 0.9f, 0.45f};

int Samples(const Room& r)
{
    return std::min(static_cast<int>(44100 * static_cast<double>(r.seconds) + 0.5), 65000);
}

// What "/set" would write, then the refresh it posts, run on this (the GUI) thread.
void Refresh(CorvantaserverDoc* doc, const Room& r)
{
    {
        std::lock_guard<std::mutex> hold(doc->parameterLock);
        doc->room_width = r.w;
        doc->room_depth = r.d;
        doc->room_height = r.h;
        doc->reflect_wall = r.wall;
        doc->reflect_floor = r.floor;
        doc->reflect_ceiling = r.ceiling;
        doc->reverb_time = r.seconds;
        doc->listener = CPosition(r.w * 0.4f, r.d * 0.45f, r.h * 0.5f);
        doc->sourcePoint = CVector3(r.w * 0.6f, r.d * 0.7f, r.h * 0.45f);
    }
    doc->RefreshEngine();
}

std::vector<float> Committed(CorvantaserverView* view)
{
    return std::vector<float>(view->reverb.lateLeft, view->reverb.lateLeft + CLateReverb::kResponseSize);
}

// A request answered on a connection thread while this thread serves the GUI's messages.
std::string Request(ServerFixture& server, const std::string& target)
{
    const int port = server.Doc()->listenerThread.Port();
    auto reply = std::async(std::launch::async, [port, target] { return HttpGet(port, target); });
    server.PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     std::chrono::seconds(60));
    return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? reply.get() : "<no reply>";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ServerLateResponseThreads, CommandsAreCarriedOutWhileTheResponseIsComputed)
{
    ServerFixture server;
    CorvantaserverDoc* doc = server.Doc();
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(4410, 20.0), {}, true, 1.2f, 1.4f, 1.1f)->loop = 1;
    const std::vector<float> before = Committed(view);
    SlowWorkGate gate("late response");

    Refresh(doc, kBedroom); // returns with the response still to come
    ASSERT_TRUE(gate.WaitReached(1));
    EXPECT_EQ(doc->busy_status, 1);
    EXPECT_TRUE(view->LateResponsePending());
    EXPECT_EQ(server.Frame()->statusBar.GetPaneText(0), "Busy");
    EXPECT_TRUE(Contains(Request(server, "/status"), "\nbusy_status 1\n"));
    EXPECT_TRUE(Contains(Request(server, "/play?select=1"), "Play<p>OK"));
    EXPECT_EQ(view->playingMask, 1);
    EXPECT_EQ(Committed(view), before);
    EXPECT_EQ(doc->busy_status, 1);

    gate.Release(1);
    ASSERT_TRUE(server.PumpUntil([&] { return doc->busy_status == 0; }, std::chrono::seconds(60)));
    EXPECT_FALSE(view->LateResponsePending());
    const int n = Samples(kBedroom);
    EXPECT_EQ(doc->roomModel.roomLength, n);
    // Matched to the playing source's early response, as a response computed at once would be.
    EXPECT_EQ(doc->roomModel.lateMatched, 1);
    const std::vector<float> after = Committed(view);
    EXPECT_TRUE(std::equal(doc->roomModel.roomLeft, doc->roomModel.roomLeft + n, after.begin()));
    EXPECT_NE(after, before);
    EXPECT_EQ(server.Frame()->statusBar.GetPaneText(0), "Ready");
    EXPECT_TRUE(Contains(Request(server, "/status"), "\nbusy_status 0\n"));
}

TEST(ServerLateResponseThreads, AResetOrANewerRefreshDropsTheResponseUnderWay)
{
    ServerFixture server;
    CorvantaserverDoc* doc = server.Doc();
    CorvantaserverView* view = server.View();
    const std::vector<float> before = Committed(view);
    const int heldBefore = doc->roomModel.roomLength;
    SlowWorkGate gate("late response");

    Refresh(doc, kBedroom);
    ASSERT_TRUE(gate.WaitReached(1));
    EXPECT_TRUE(Contains(Request(server, "/reset"), "Reset"));
    EXPECT_EQ(doc->busy_status, 0);
    EXPECT_FALSE(view->LateResponsePending());
    gate.Release(1);
    // The worker takes the next computation once it is done with the dropped one; whatever that
    // one left for this thread has arrived by then.
    Refresh(doc, kOffice);
    ASSERT_TRUE(gate.WaitReached(2));
    server.loop->PumpWaiting();
    EXPECT_EQ(Committed(view), before);
    EXPECT_EQ(doc->roomModel.roomLength, heldBefore);
    EXPECT_EQ(doc->busy_status, 1);

    // A newer refresh while the office's response is computed: only the study's comes.
    Refresh(doc, kStudy);
    gate.Release(2);
    ASSERT_TRUE(gate.WaitReached(3));
    server.loop->PumpWaiting();
    EXPECT_EQ(Committed(view), before);
    EXPECT_EQ(doc->roomModel.roomLength, heldBefore);
    gate.Release(3);
    ASSERT_TRUE(server.PumpUntil([&] { return doc->busy_status == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(doc->roomModel.roomLength, Samples(kStudy));
    EXPECT_TRUE(std::equal(doc->roomModel.roomLeft, doc->roomModel.roomLeft + Samples(kStudy),
                           Committed(view).begin()));
}

// Closing while a long response is computed: the document and the view go at once, the
// computation abandoned.
TEST(ServerLateResponseThreads, ClosingAbandonsTheComputation)
{
    auto server = std::make_unique<ServerFixture>();
    CorvantaserverDoc* doc = server->Doc();
    {
        SlowWorkGate gate("late response");
        Refresh(doc, kStudy);
        ASSERT_TRUE(gate.WaitReached(1));
    }
    // Released: the computation runs while everything closes.
    server.reset();
}

} // namespace
