// Sources played in real time on the machine's render endpoint (the clocked null endpoint where
// there is no sound card).
#include "ServerTestSupport.h"
#include "StallProbe.h"

#include <algorithm>
#include <atomic>

using namespace servertest;

namespace {

TEST(ServerStream, EightSourcesPlayInRealTimeWithoutOverLongRequests)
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
    view->PlaySources(0xFFFFFFFFu);
    ASSERT_TRUE(view->renderThread);

    StallProbe probe;
    const auto start = std::chrono::steady_clock::now();
    server.PumpUntil([] { return false; }, std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double stall = probe.Stop();
    EXPECT_EQ(doc.render_status, 1);
    EXPECT_TRUE(view->renderThread);

    // Paced by the endpoint: about as many frames as the time that passed (the device buffer
    // filled ahead at the start).
    std::size_t frames = 0;
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        frames = static_cast<std::size_t>(doc.captureList.Frames());
    }
    EXPECT_GT(static_cast<double>(frames), 0.8 * seconds * 44100);
    EXPECT_LT(static_cast<double>(frames), 1.2 * seconds * 44100 + 4096);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("render_errors %d under a sanitizer (stalls up to %.0f ms)\n", doc.render_errors.load(), stall);
#else
    // Late requests from a machine that stalls whole processes are rightly counted.
    if (stall < 15.0)
        EXPECT_EQ(doc.render_errors, 0) << "longest stall " << stall << " ms";
    else
        std::printf("render_errors %d with stalls of up to %.0f ms on this machine\n", doc.render_errors.load(), stall);
#endif
}

} // namespace
