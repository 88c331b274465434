/*
 * Tests of the view's playing set, render callback and capture, run on the in-process fixture.
 * PlaySources and PauseSources turn a slot mask into filters in `view->bank`. After
 * `DetachStream`, each test drives `RenderCallback` itself, block by block, and reads the counters
 * it leaves in the document. The stream tests instead let the render thread fail and pump the GUI
 * thread until it is reaped. The parameterised suite renders the same seeded scene twice, once
 * through the callback and once through `ReferenceBlock`, and requires the two outputs to be
 * identical bit for bit.
 */
#include "ServerRenderReference.h"
#include "ServerTestSupport.h"

#include "server/HandleSet.h"
#include "server/http/CMapStringToString.h"
#include "server/StatusReport.h"
#include "server/WavImage.h"

#include <cmath>
#include <cstring>
#include <thread>

using namespace servertest;

namespace {

// Wraps the callback for a stereo buffer sized from the frame count. At least one frame is
// allocated, so a zero-frame call still passes a valid pointer: `frames` 0 gives 2 floats, and 441
// gives 882. The callback's return value is passed through unchanged.
int Call(CorvantaserverView* view, std::vector<float>& buffer, int frames)
{
    buffer.assign(2 * static_cast<std::size_t>(std::max(frames, 1)), 0.0f);
    return CorvantaserverView::RenderCallback(view, buffer.data(), frames, 2);
}

// Bit n of a mask stands for slot n. Sources in slots 0 and 5 give the mask 1 + 32 = 0x21.
TEST(CorvantaserverView, PlayAndPauseBySlotMask)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    CAudioSource* first = server.AddSource(0, Tone(1000, 50));
    CAudioSource* fifth = server.AddSource(5, Tone(1000, 20));
    // An all-ones mask only picks up the slots that hold a source.
    view->PlaySources(0xFFFFFFFFu);
    EXPECT_EQ(view->playingMask, 0x21);
    ASSERT_EQ(view->bank->filters.size(), 2u);
    EXPECT_EQ(view->bank->filters[0]->source, first);
    EXPECT_EQ(view->bank->filters[1]->source, fifth);
    // Each new filter got its paths at once.
    for (const CSpatialFilter* f : view->bank->filters)
        for (const CHRIR* path : f->path)
            EXPECT_NE(path, nullptr);

    // Playing slots that already play must not add duplicate filters.
    view->PlaySources(0xFFFFFFFFu);
    EXPECT_EQ(view->bank->filters.size(), 2u);

    // Clearing bit 0 drops the first source's filter and keeps the filter of slot 5.
    view->PauseSources(1);
    EXPECT_EQ(view->playingMask, 0x20);
    ASSERT_EQ(view->bank->filters.size(), 1u);
    EXPECT_EQ(view->bank->filters[0]->source, fifth);

    // A mask naming nothing that plays still rebuilds once; empty slots are ignored.
    view->PauseSources(0x2);
    EXPECT_EQ(view->playingMask, 0x20);
    // 0x5 names slots 0 and 2; only slot 0 holds a source, so only bit 0 comes back.
    view->PlaySources(0x5); // slot 2 is empty
    EXPECT_EQ(view->playingMask, 0x21);
    server.DetachStream();
}

// Everything the render callback reads of the filters and the late response, as bits.
std::vector<float> FilterState(CorvantaserverView& view)
{
    // Flattens each path's length, both ear responses, the delays and the gain, then the two late
    // responses. Two states compare equal only if every one of these floats matches. The length
    // goes in first, so paths of different lengths cannot collide.
    std::vector<float> state;
    for (const CSpatialFilter* f : view.bank->filters)
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            const CHRIR* h = f->path[k];
            state.push_back(static_cast<float>(h->count));
            state.insert(state.end(), h->left, h->left + h->count);
            state.insert(state.end(), h->right, h->right + h->count);
            state.insert(state.end(), {h->leftDelay, h->rightDelay, f->delayLeft[k], f->delayRight[k], f->gain[k]});
        }
    state.insert(state.end(), view.reverb.lateLeft, view.reverb.lateLeft + CLateReverb::kResponseSize);
    state.insert(state.end(), view.reverb.lateRight, view.reverb.lateRight + CLateReverb::kResponseSize);
    return state;
}

// PlaySources updates once for all the filters it adds: the same as an update after each,
// since another update leaves every path and the late response as they are.
TEST(CorvantaserverView, OneUpdateForAllAddedFiltersIsFinal)
{
    // Runs once with the direct set and once with the PCA set, with 16 components.
    for (const char* set : {"kemar.hrir", "kemar.hrpca"}) {
        ServerOptions options;
        options.nullhead = 0;
        options.hrirname = DataFile(set);
        options.npca = 16;
        options.reverb = 0.3f;
        ServerFixture server(options);
        CorvantaserverView* view = server.View();
        // The band settings are applied by RefreshEngine before any source plays, so both updates
        // see the same engine.
        server.Doc()->bandGain[1] = 0.8f;
        server.Doc()->bandCount = 2;
        server.Doc()->RefreshEngine();
        // Every argument varies with the slot, so no two filters are alike; slot 30 exercises a
        // high bit of the mask.
        for (int slot : {1, 4, 6, 30})
            server.AddSource(slot, Tone(1000, 20 + slot), {}, true, 0.2f + 0.1f * slot, 2.7f - 0.05f * slot, 1.0f);
        view->PlaySources(0xFFFFFFFFu);
        ASSERT_EQ(view->bank->filters.size(), 4u);
        const std::vector<float> once = FilterState(*view);
        // A second full update must reproduce exactly the state left by PlaySources.
        view->UpdateFilters(true);
        EXPECT_EQ(FilterState(*view), once) << set;
        server.DetachStream();
    }
}

TEST(CorvantaserverView, PlayStartsOneRenderThreadAndTheGuiThreadJoinsIt)
{
    ServerOptions options;
    // With no working endpoint, the render thread ends on its own soon after it starts.
    options.endpointWorks = false; // the stream fails at once
    ServerFixture server(options);
    CorvantaserverView* view = server.View();
    // An empty mask plays no source yet still starts the render thread.
    view->PlaySources(0);
    ASSERT_TRUE(view->renderThread);
    // `render_status` is 1 while the thread runs.
    EXPECT_EQ(server.Doc()->render_status, 1);
    // GUI messages are pumped until the view has reaped the thread and cleared `renderThread`.
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }));
    // The device could not be set up: "/status" says so until the next start (the log says why).
    EXPECT_EQ(server.Doc()->render_status, -1);
    EXPECT_EQ(view->streamEnded, 1);
}

// A stream that failed and is replaced at a new rate before the GUI thread reaped it is told all
// the same: each failed start has its log line.
TEST(CorvantaserverView, AFailedStreamEndedForANewRateIsStillTold)
{
    ServerOptions options;
    options.endpointWorks = false;
    ServerFixture server(options);
    CorvantaserverView* view = server.View();
    // Standard error is captured so that the failure lines can be counted.
    testing::internal::CaptureStderr();
    view->PlaySources(0);
    ASSERT_TRUE(view->renderThread);
    // Not pumped: the end of the stream waits unreaped while the rate changes.
    while (!view->streamEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // The rate is written under `parameterLock`, as the other writers of document parameters
        // do.
        std::lock_guard<std::mutex> hold(server.Doc()->parameterLock);
        server.Doc()->mixer_rate = 48000;
    }
    // The second start, at the new rate, fails as well.
    view->PlaySources(0);
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }));
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    // Counts each occurrence of the program's log prefix. Two failed starts must give exactly two
    // lines.
    for (std::size_t at = log.find("OrvantaServer: "); at != std::string::npos; at = log.find("OrvantaServer: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_EQ(server.Doc()->render_status, -1);
}

TEST(CorvantaserverView, IdleStreamEndsTwoHundredBlocksAfterTheLastActiveOne)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    // An empty tone is noise, which the test treats as never active, so every block counts as
    // idle.
    server.AddSource(0, {});       // noise: never active
    view->PlaySources(1);
    server.DetachStream();
    std::vector<float> buffer;
    // Blocks 0 to 200, 201 calls in all, each return the full 441 frames.
    for (int block = 0; block <= 200; ++block)
        ASSERT_EQ(Call(view, buffer, 441), 441) << block;
    EXPECT_EQ(view->blockCount, 201);
    // The 202nd call ends the stream with -1, and every later call keeps returning -1.
    EXPECT_EQ(Call(view, buffer, 441), -1);
    EXPECT_EQ(view->streamEnded, 1);
    EXPECT_EQ(Call(view, buffer, 441), -1);
}

TEST(CorvantaserverView, AFinishedSourceIsCapturedWhileActiveOnly)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    // At 400 frames per block, the 1000 frames fill 400, then 800, then reach 1000 partway through
    // the third block.
    server.AddSource(0, Tone(1000, 25)); // not looping: active for 1000 frames
    doc.capture = true;
    view->PlaySources(1);
    server.DetachStream();
    std::vector<float> buffer;
    int calls = 0;
    // Each block that returns frames counts as a call; the loop stops at the -1 that ends the
    // stream.
    while (Call(view, buffer, 400) > 0)
        ++calls;
    // Blocks 0..2 hold the 1000 frames (the third is active on entry), then 200 idle blocks
    // follow before the stream ends.
    EXPECT_EQ(calls, 3 + 200);
    const auto captured = [&doc] {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        return doc.captureList.Frames();
    };
    // Whole blocks are captured, including the silent tail of the third one: 3 × 400 = 1200, not
    // 1000.
    EXPECT_EQ(captured(), 3 * 400);

    // Nothing is captured for empty blocks, nor without capture.
    CCaptureList::Buffers retired;
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        // The frames are moved into `retired` under the list's lock, leaving the list empty.
        doc.captureList.Clear(retired);
    }
    server.DetachStream();
    CAudioSource* looping = doc.sources[0];
    looping->loop = 1;
    // A zero-frame call returns 0 and captures nothing, even with the source now looping.
    EXPECT_EQ(Call(view, buffer, 0), 0);
    EXPECT_EQ(captured(), 0);
    doc.capture = false;
    // With capture off, a full block of 100 frames leaves the list empty.
    EXPECT_EQ(Call(view, buffer, 100), 100);
    EXPECT_EQ(captured(), 0);
}

// At its bound capture stops by itself, keeps the frames that came first and shows as off in
// "/status"; switching it on again starts a new take.
TEST(CorvantaserverView, CaptureStopsAtItsBoundAndKeepsWhatCameFirst)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25));
    doc.sources[0]->loop = 1;
    {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        // By default, what one download image holds: every take can be downloaded.
        EXPECT_GT(WavImageSize(doc.captureList.Limit()), 0);
        EXPECT_EQ(WavImageSize(doc.captureList.Limit() + 1), -1);
        // Bounds the take at 1000 frames. The four blocks below render 1600 frames, more than the
        // bound.
        doc.captureList.SetLimit(1000);
    }
    doc.capture = true;
    view->PlaySources(1);
    server.DetachStream();
    std::vector<float> rendered;
    std::vector<float> buffer;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(Call(view, buffer, 400), 400);
        rendered.insert(rendered.end(), buffer.begin(), buffer.end());
    }
    // Reaching the bound clears the capture flag, and the status report shows it as 0.
    EXPECT_FALSE(doc.capture);
    EXPECT_NE(StatusReport(doc).find("\ncapture 0\n"), std::string::npos);
    unsigned char* image = nullptr;
    int size = 0;
    // The call returns the number of frames kept: the first 1000, not the latest.
    ASSERT_EQ(doc.GetCapturedAudioWav(&image, &size), 1000);
    std::vector<float> captured(2000);
    // The test reads samples from byte 46 onward. 8000 bytes are 2000 floats, which is 1000 stereo
    // frames.
    std::memcpy(captured.data(), image + 46, 8000);
    std::free(image);
    // The kept frames must equal the first 2000 samples that were rendered.
    EXPECT_EQ(captured, std::vector<float>(rendered.begin(), rendered.begin() + 2000));

    CMapStringToString on;
    on.SetAt("capture", "1");
    // Turning capture back on through `/set` starts a new, empty take. One 400-frame block then
    // holds exactly 400 frames.
    EXPECT_EQ(HandleSet(on, &doc), 1);
    EXPECT_NE(StatusReport(doc).find("\ncapture 1\n"), std::string::npos);
    ASSERT_EQ(Call(view, buffer, 400), 400);
    std::lock_guard<std::mutex> hold(doc.captureList.lock);
    EXPECT_EQ(doc.captureList.Frames(), 400);
}

// render_errors counts the late events the stream loop tells (each late wake or underrun once,
// with the passes that catch up after it), from those of earlier streams on: neither the size of
// a block nor the device's underruns add to them.
TEST(CorvantaserverView, LateEventsOfTheStreamAreCounted)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25));
    server.Doc()->sources[0]->loop = 1;
    // A late count of 4 is left from an earlier stream. `render_errors` counts only the events
    // after it.
    server.app->devices.renderLateEvents = 4; // an earlier stream's
    view->PlaySources(1);
    server.DetachStream();
    server.app->devices.devicePeriod = 0.01;
    const struct {
        int frames;
        int underruns;
        int late;
        int errors;
    } blocks[] = {{896, 0, 4, 0}, {896, 0, 4, 0}, {896, 0, 4, 0}, {896, 0, 4, 0}, {441, 1, 5, 1},
                  {896, 1, 5, 1}, {441, 3, 5, 1}, {64, 3, 7, 3},  {896, 3, 7, 3}};
    std::vector<float> buffer;
    for (const auto& b : blocks) {
        server.app->devices.renderUnderruns = b.underruns;
        server.app->devices.renderLateEvents = b.late;
        ASSERT_EQ(Call(view, buffer, b.frames), b.frames);
        EXPECT_EQ(server.Doc()->render_errors, b.errors) << view->blockCount;
    }
}

TEST(CorvantaserverView, ResetPausesAndDeletesTheSources)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25));
    server.AddSource(7, {});
    view->PlaySources(0xFFFFFFFFu);
    // A reset is sent as a message to the frame window, not called on the view directly.
    server.Frame()->SendMessage(WM_RESET_SCENE);
    EXPECT_EQ(view->playingMask, 0);
    EXPECT_TRUE(view->bank->filters.empty());
    for (CAudioSource* s : server.Doc()->sources)
        EXPECT_EQ(s, nullptr);
    server.DetachStream();
    std::vector<float> buffer;
    // With no filters and no sources, a block still renders all 100 frames.
    EXPECT_EQ(Call(view, buffer, 100), 100);
}

TEST(CorvantaserverView, NewSceneReplacesTheBankAndClearsThePlayingMask)
{
    ServerFixture server;
    CorvantaserverView* view = server.View();
    server.AddSource(2, Tone(1000, 25));
    view->PlaySources(0xFFFFFFFFu);
    EXPECT_EQ(view->playingMask, 0x4);
    // A new document replaces the bank, so the old filters and the playing mask are gone.
    server.app->OnFileNew();
    EXPECT_EQ(view->playingMask, 0);
    EXPECT_TRUE(view->bank->filters.empty());
    // The source can be played again in the new scene.
    server.AddSource(2, Tone(1000, 25));
    view->PlaySources(0x4);
    EXPECT_EQ(view->bank->filters.size(), 1u);
    server.DetachStream();
}

TEST(CorvantaserverView, TrackerAnglesTurnTheListenerAndAreLoggedWhileCapturing)
{
    ServerFixture server;
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    // `WPARAM` carries the azimuth and `LPARAM` the elevation, both in degrees. They are stored in
    // radians: 90 becomes 1.5707964 and -10 becomes -0.17453292.
    view->SendMessage(WM_TRACKER_ANGLES, static_cast<WPARAM>(90), static_cast<LPARAM>(-10));
    EXPECT_FLOAT_EQ(doc.listener.direction.azimuth, 1.5707964f);
    EXPECT_FLOAT_EQ(doc.listener.direction.elevation, -0.17453292f);
    // Angles are logged only while capture is on.
    EXPECT_TRUE(doc.trackerList.empty());
    doc.capture = true;
    view->SendMessage(WM_TRACKER_ANGLES, static_cast<WPARAM>(-45), static_cast<LPARAM>(5));
    ASSERT_EQ(doc.trackerList.size(), 1u);
    // The log keeps the integer degrees that arrived, not the radians.
    EXPECT_EQ(doc.trackerList.back().azimuth, -45);
    EXPECT_EQ(doc.trackerList.back().elevation, 5);
    CCmdUI az(ID_INDICATOR_AZIMUTH);
    view->OnUpdateAzimuthPane(&az);
    EXPECT_EQ(az.text, "AZ=-45");
    // 5 degrees held in radians as a float read back as 4.99999...: truncated to 4.
    CCmdUI el(ID_INDICATOR_ELEVATION);
    view->OnUpdateElevationPane(&el);
    EXPECT_EQ(el.text, "EL=4");
    CCmdUI play(ID_INDICATOR_PLAY);
    view->OnUpdatePlayPane(&play);
    // With no playing sources, the play pane reads OFF.
    EXPECT_EQ(play.text, "OFF");
}

TEST(CorvantaserverView, PathsWithoutARecordRenderSilence)
{
    ServerOptions options;
    options.nullhead = 0;
    // A set that cannot be read leaves every filter's paths null.
    options.hrirname = "/nonexistent/set.hrir"; // an empty store: filters keep no paths
    ServerFixture server(options);
    CorvantaserverView* view = server.View();
    server.AddSource(0, Tone(1000, 25));
    // The `false` argument marks a source without a position, which the comment below shows
    // playing its own two channels.
    server.AddSource(1, Tone(1000, 10), Tone(1000, 30), false);
    view->PlaySources(0x3);
    for (const CHRIR* path : view->bank->filters[0]->path)
        EXPECT_EQ(path, nullptr);
    server.DetachStream();
    std::vector<float> buffer;
    ASSERT_EQ(Call(view, buffer, 100), 100);
    // Only the source without a position sounds: its raw channels.
    const std::vector<float> l = Tone(1000, 10);
    const std::vector<float> r = Tone(1000, 30);
    CAudioSource* dry = server.Doc()->sources[1];
    for (int k = 0; k < 100; ++k) {
        // The dry output must equal each raw sample scaled by the source's gain, exactly.
        EXPECT_EQ(buffer[2 * k], l[k] * dry->gain) << k;
        EXPECT_EQ(buffer[2 * k + 1], r[k] * dry->gain) << k;
    }
}

// The callback against the per-frame loop, from two identical starts.
struct MixCase {
    // `name` becomes the test's suffix. `mode` is written to `render_mode` after the filters are
    // updated. The three flags toggle zero reflections, band gains and an equalisation response.
    const char* name;
    int spherical;
    int nullhead;
    std::string hrirname;
    int npca;
    int mode;
    bool anechoic;
    bool bands;
    bool equalisation;
};

// Prints a case by its name in failure messages.
void PrintTo(const MixCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<float> RenderScene(const MixCase& c, bool reference)
{
    ServerOptions options;
    options.spherical = c.spherical;
    options.nullhead = c.nullhead;
    options.hrirname = c.hrirname;
    options.npca = c.npca;
    options.reverb = 0.2f;
    ServerFixture server(options);
    CorvantaserverDoc& doc = *server.Doc();
    CorvantaserverView* view = server.View();
    // The fixed seed makes both runs draw the same sequence from `rand`.
    std::srand(20260612);
    server.AddSource(0, Tone(3000, 37.5), {}, true, 1.0f, 2.5f, 1.4f);
    server.AddSource(1, Tone(2500, 11.0), Tone(2500, 23.0), true, 3.5f, 0.4f, 0.5f);
    server.AddSource(3, Tone(1500, 17.0), Tone(1500, 29.0), false)->loop = 1;
    server.AddSource(4, {}, {}, true, 0.5f, 0.5f, 2.0f); // noise
    CAudioSource* stereoNoise = server.AddSource(6, {}, {}, false);
    // This noise source is given two channels, unlike the mono sources around it.
    stereoNoise->channels = 2;
    server.AddSource(9, Tone(500, 7.0), {}, true, 2.0f, 1.5f, 1.25f); // at the listener
    if (c.anechoic)
        doc.reflect_wall = doc.reflect_floor = doc.reflect_ceiling = 0.0f;
    if (c.bands) {
        doc.bandGain[0] = 0.9f;
        doc.bandGain[3] = 0.5f;
        doc.bandGain[6] = 0.2f;
        doc.bandCount = 7;
    }
    if (c.equalisation) {
        std::lock_guard<std::mutex> hold(doc.sourceLock);
        // The equalisation arrays are replaced under `sourceLock`. The left response decays by a
        // factor of 0.9 per tap; the right is a single unit tap at index 3.
        doc.eqLeft = new float[64];
        doc.eqRight = new float[64];
        for (int i = 0; i < 64; ++i) {
            doc.eqLeft[i] = std::pow(0.9f, static_cast<float>(i));
            doc.eqRight[i] = i == 3 ? 1.0f : 0.0f;
        }
        doc.equalisation_ir = 64;
    }
    doc.listener.direction.Set(0.3f, -0.1f);
    doc.RefreshEngine();
    view->PlaySources(0xFFFFFFFFu);
    server.DetachStream();
    // The room models jitter their images from the clock: seed them and recompute, so that both
    // runs start from the same responses.
    doc.roomModel.random.Seed(1);
    doc.roomModel.changed = 1;
    for (std::size_t i = 0; i < view->bank->filters.size(); ++i) {
        view->bank->filters[i]->room.random.Seed(100 + static_cast<unsigned>(i));
        view->bank->filters[i]->room.changed = 1;
    }
    view->UpdateFilters(true);
    // The mode is set only after the forced update, so filter building is the same for every mode.
    doc.render_mode = c.mode;

    std::vector<float> out;
    // The block sizes differ and include a single frame; together they render 4405 frames, which
    // is 8810 floats.
    const int sizes[] = {441, 896, 1, 537, 538, 200, 896, 896};
    std::vector<float> buffer;
    for (int frames : sizes) {
        buffer.assign(2 * static_cast<std::size_t>(frames), 0.0f);
        if (reference)
            ReferenceBlock(*view, doc, buffer.data(), frames);
        else
            EXPECT_EQ(CorvantaserverView::RenderCallback(view, buffer.data(), frames, 2), frames);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

class RenderMatchesThePerFrameLoop : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(RenderMatchesThePerFrameLoop, BitForBit)
{
    // Each run builds its own fixture, so the two runs share no state beyond what the seeds fix.
    const std::vector<float> rendered = RenderScene(GetParam(), false);
    const std::vector<float> expected = RenderScene(GetParam(), true);
    ASSERT_EQ(rendered.size(), expected.size());
    double energy = 0.0;
    for (float v : expected)
        energy += static_cast<double>(v) * v;
    // The reference must carry some energy, so silence cannot pass as a match.
    EXPECT_GT(energy, 0.0);
    // `memcmp` compares the raw bytes, so even a sign difference on a zero counts as a mismatch.
    EXPECT_EQ(std::memcmp(rendered.data(), expected.data(), sizeof(float) * rendered.size()), 0);
    // Reports only the first differing sample, to keep the failure readable.
    for (std::size_t i = 0; i < rendered.size(); ++i)
        if (std::memcmp(&rendered[i], &expected[i], sizeof(float)) != 0) {
            ADD_FAILURE() << "first difference at " << i << ": " << rendered[i] << " vs " << expected[i];
            break;
        }
}

// The data paths are built once, when the file's statics are initialised.
const std::string kKemar = DataFile("kemar.hrir");
const std::string kKemarPca = DataFile("kemar.hrpca");

// Each case pairs a head model with a render mode. The component counts of 8, 16 and 32 vary the
// PCA depth, and the case names become the test names.
INSTANTIATE_TEST_SUITE_P(
    Scenes, RenderMatchesThePerFrameLoop,
    ::testing::Values(MixCase{"SphereAllPaths", 1, 0, "", 0, 15, false, false, false},
                      MixCase{"NullHeadDirectOnly", 0, 1, "", 0, 1, false, false, false},
                      MixCase{"NullHeadReflectionsAndEarly", 0, 1, "", 0, 6, false, false, false},
                      MixCase{"NullHeadLateOnly", 0, 1, "", 0, 8, false, false, false},
                      MixCase{"NullHeadNothingEqualised", 0, 1, "", 0, 0, false, false, true},
                      MixCase{"NullHeadAnechoic", 0, 1, "", 0, 15, true, false, false},
                      MixCase{"KemarAllPaths", 0, 0, kKemar, 0, 15, false, false, false},
                      MixCase{"KemarBandsEqualised", 0, 0, kKemar, 0, 15, false, true, true},
                      MixCase{"PcaAllPaths", 0, 0, kKemarPca, 16, 15, false, false, false},
                      MixCase{"PcaReflectionsOnly", 0, 0, kKemarPca, 8, 2, false, false, false},
                      MixCase{"PcaDirectAndLate", 0, 0, kKemarPca, 32, 9, true, false, true}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return info.param.name; });

} // namespace
