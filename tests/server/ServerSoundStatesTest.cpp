// States a user reaches with ordinary settings and requests, and what the server plays in them:
// the default profile, a sphere chosen beside a principal-component set, a rate change while the
// stream plays out, and "/source" levels far above a low reference level.
#include "CommandTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace servertest;

namespace {

std::vector<float> Render(CorvantaserverView* view, int blocks, int frames)
{
    std::vector<float> out;
    std::vector<float> buffer(2 * static_cast<std::size_t>(frames));
    for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(CorvantaserverView::RenderCallback(view, buffer.data(), frames, 2), frames);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

// No HRIR set named and no head model chosen: the null head renders a positioned source, its
// direct path a single tap of gain / distance, and the late response is built (a reverberation
// time longer than the early response leaves a tail).
TEST(ServerSoundStates, TheDefaultProfileRendersThroughTheNullHead)
{
    ServerOptions options;
    options.nullhead = 0;
    options.reverb = 0.3f;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    ASSERT_EQ(doc.activeHeadModel, &doc.nullHead);
    ASSERT_TRUE(doc.hrirStore.records.empty());
    const double distance = 1.5; // along +x from the listener at (2, 1.5, 1.25)
    CAudioSource* source = server.AddSource(0, std::vector<float>(4410, 0.5f), {}, true, 3.5f, 1.5f, 1.25f);
    source->loop = 1;
    source->gain = 1.0f; // the samples as they are
    doc.render_mode = 1; // the direct path alone
    view->PlaySources(1);
    server.DetachStream();

    bool late = false;
    for (int i = 0; i < CLateReverb::kResponseSize; ++i)
        late = late || view->reverb.lateLeft[i] != 0.0f;
    EXPECT_TRUE(late);
    const std::vector<float> out = Render(view, 4, 441);
    // From the travel time on (1.5 m at 334 m/s: 198 samples) both ears hold 0.5 / 1.5.
    for (std::size_t k = 2 * 400; k < out.size(); ++k)
        ASSERT_NEAR(out[k], 0.5 / distance, 1e-6) << k;
}

// The sphere chosen by a scene while the settings' set has principal components, with a term
// count given: the direct sound and the reflections render exactly as without the count. (The
// early and late responses draw random arrival times, different in each server.)
TEST(ServerSoundStates, TheSphereBesideAComponentSetRendersThePlainMix)
{
    TempDir dir;
    const std::filesystem::path folder = std::filesystem::current_path(); // an open moves to the scene's
    std::vector<float> takes[2];
    for (int withCount = 0; withCount < 2; ++withCount) {
        const std::string scene = dir.File(withCount != 0 ? "counted.ovn" : "plain.ovn");
        std::ofstream(scene) << "[listener]\nhrir=spherical\n" << (withCount != 0 ? "npca=5\n" : "");
        ServerOptions options;
        options.nullhead = 0;
        options.hrirname = DataFile("kemar.hrpca");
        ServerFixture server(options);
        ASSERT_NE(server.app->OpenDocumentFile(scene.c_str()), nullptr);
        CorvantaserverDoc& doc = *server.Doc();
        CorvantaserverView* view = server.View();
        ASSERT_EQ(doc.spherical, 1);
        ASSERT_EQ(view->bank->pcaTerms, withCount != 0 ? 5 : 0);
        server.AddSource(0, Tone(4410, 37.0), {}, true, 1.0f, 2.0f, 1.2f)->loop = 1;
        doc.render_mode = 3;
        view->PlaySources(1);
        server.DetachStream();
        takes[withCount] = Render(view, 10, 441);
    }
    std::filesystem::current_path(folder);
    EXPECT_EQ(takes[1], takes[0]);
    double energy = 0.0;
    for (float v : takes[0])
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0);
}

// The settings change the mixer rate and a reset takes it while the stream plays out its idle
// blocks: a play then restarts the stream at the new rate, so the device (at 44100 Hz) plays
// a source of 22050 Hz for twice its frame count.
TEST(ServerSoundStates, ARateChangeRestartsTheStreamAtTheNewRate)
{
    ServerOptions options;
    options.endpointWorks = true;
    // Periods of 441 frames five times slower than real time: the idle blocks last about 10 s.
    options.wallMicrosPerPeriod = 50000;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    view->PlaySources(0);
    ASSERT_TRUE(view->renderThread);
    EXPECT_EQ(view->streamRate, 44100);

    server.app->srate = 22050;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_EQ(doc.mixer_rate, 22050);
    const bool stillRunning = !view->streamEnded;
    // 0.1 s of a steady level, then as long of silence in which the delayed end plays out.
    constexpr int kFrames = 2205;
    std::vector<float> signal(2 * kFrames, 0.0f);
    std::fill(signal.begin(), signal.begin() + kFrames, 0.25f);
    CAudioSource* source = server.AddSource(0, signal);
    doc.render_mode = 1;
    view->PlaySources(1);
    EXPECT_EQ(view->streamRate, 22050);
    ASSERT_TRUE(server.PumpUntil(
        [&] {
            std::lock_guard<std::mutex> hold(doc.sourceLock);
            return source->playIndex >= source->frames;
        },
        std::chrono::seconds(60)));
    view->stopRequested = 1;
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }));

    // Device frames at more than half the source's steady level at the listener.
    const std::vector<float>& played = server.renderEndpoint->record->released;
    float steady = 0.0f;
    for (std::size_t i = 0; i < played.size(); i += 2)
        steady = std::max(steady, played[i]);
    ASSERT_GT(steady, 0.0f);
    int loud = 0;
    for (std::size_t i = 0; i < played.size(); i += 2)
        loud += played[i] > 0.5f * steady ? 1 : 0;
    EXPECT_NEAR(loud, 2 * kFrames, 20);
    if (!stillRunning)
        std::printf("the first stream had ended before the play: no restart was needed\n");
}

// "/source" levels (-100 to 100 dB) are applied relative to the reference level, which the
// settings or a scene may set anywhere from -200 to 200 dB: the level given to the source lies
// at most 200 dB above the reference, as the scene readers allow, and the samples stay finite.
// The tone's RMS is 0.5 / sqrt 2, so the gain is 2 x 10^(level / 20).
TEST(ServerSoundStates, SourceLevelsStayWithinTheBoundAboveTheReference)
{
    const struct {
        float reference;
        const char* level;
        float applied;
    } cases[] = {
        {80.0f, "100", 20.0f},
        {-200.0f, "100", 200.0f},
        {-150.0f, "60", 200.0f},
        {-150.0f, "40", 190.0f},
        {200.0f, "-99", -299.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reference) + " " + c.level);
        ServerOptions options;
        options.level = c.reference;
        CommandServer server(options);
        CAudioSource* source = server.AddSource(0, Tone(4410, 44.1));
        source->loop = 1;
        EXPECT_EQ(server.Get(std::string("/source?source_index=0&source_level=") + c.level),
                  ServerPage("Source<p>OK\n"));
        EXPECT_EQ(source->level, c.applied);
        EXPECT_NEAR(source->gain / (2.0 * std::pow(10.0, c.applied / 20.0)), 1.0, 1e-4);
        server.View()->PlaySources(1);
        server.DetachStream();
        const std::vector<float> out = Render(server.View(), 20, 441);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
    }
}

// A slot given a position, or none, and a level but never samples plays nothing beside a silent
// upload, whatever the level: the server's slots play only what was uploaded to them.
TEST(ServerSoundStates, SlotsThatNeverHeldSamplesAreSilent)
{
    CommandServer server;
    TempDir files;
    const std::string silent = files.File("silent.wav");
    std::string output;
    ASSERT_TRUE(RunCommand("sox -n -r 44100 -c 1 -b 16 -D " + Quoted(silent) + " trim 0 1 2>&1", output)) << output;
    EXPECT_EQ(server.Python("/source?source_index=0&source_x=1&source_y=1&source_z=1&source_loop=1", silent),
              "200\n" + ServerPage("Source<p>OK\n"));
    EXPECT_EQ(server.Get("/source?source_index=5&source_x=2&source_y=2&source_z=1&source_level=20"),
              ServerPage("Source<p>OK\n"));
    EXPECT_EQ(server.Get("/source?source_index=6&source_x=none&source_level=100"), ServerPage("Source<p>OK\n"));
    EXPECT_EQ(server.Get("/play?select=97"), ServerPage("Play<p>OK\n"));
    ASSERT_EQ(server.View()->playingMask, 97);
    server.DetachStream();
    const std::vector<float> out = Render(server.View(), 20, 441);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 0.01f);
}

} // namespace
