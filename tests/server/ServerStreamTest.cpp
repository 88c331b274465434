// Sources played on the machine's render endpoint (the clocked null endpoint where there is no
// sound card). How close to real time the stream keeps, and how many late requests it sees, is a
// matter of the machine's load: bench/ServerStreamBench.cpp measures that.
#include "ServerTestSupport.h"

#include "audio/StreamLoops.h"

#include <algorithm>
#include <atomic>

using namespace servertest;

namespace {

std::size_t CapturedFrames(CorvantaserverDoc& doc)
{
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    return static_cast<std::size_t>(doc.captureList.Frames());
}

TEST(ServerStream, EightSourcesPlayOnTheEndpointPacedByItsClockAndStopWhenPaused)
{
    ServerOptions options;
    options.nullhead = 0;
    options.hrirname = DataFile("kemar.hrir");
    options.reverb = 0.5f;
    options.machineEndpoints = true;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    for (int slot = 0; slot < 8; ++slot)
        server.AddSource(slot, Tone(44100, 30.0 + 7 * slot, 0.2f), {}, true, 0.4f + 0.4f * slot, 0.3f + 0.3f * slot,
                         1.0f)->loop = 1;
    doc.RefreshEngine();
    doc.capture = true;
    const auto start = std::chrono::steady_clock::now();
    view->PlaySources(0xFFFFFFFFu);
    ASSERT_TRUE(view->renderThread);

    // Frames flow: a second of sound arrives, however long a loaded machine takes for it.
    EXPECT_TRUE(server.PumpUntil([&] { return CapturedFrames(doc) >= 44100; }, std::chrono::seconds(120)));
    EXPECT_EQ(doc.render_status, 1);
    EXPECT_TRUE(view->renderThread);
    // Paced by the endpoint's clock, never faster: the frames counted cannot exceed the time
    // that has passed since the start (read after them), but for what the device buffer and the
    // rate conversion hold ahead (well under half a second).
    const std::size_t frames = CapturedFrames(doc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(static_cast<double>(frames), (seconds + 0.5) * 44100);

    // Paused, nothing more is captured (but for a block rendered as the pause came) while the
    // idle stream runs on to its end.
    view->PauseSources(0xFFFFFFFFu);
    const std::size_t paused = CapturedFrames(doc);
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }, std::chrono::seconds(120)));
    EXPECT_EQ(doc.render_status, 0);
    EXPECT_LE(CapturedFrames(doc), paused + static_cast<std::size_t>(kMaxCallbackFrames));
}

} // namespace
