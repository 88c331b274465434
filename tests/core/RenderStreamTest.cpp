#include "audio/CAudioDeviceManager.h"
#include "audio/CResamplingPass.h"
#include "audio/StreamFailure.h"
#include "audio/StreamLoops.h"

#include "platform/CClockedNullEndpoint.h"
#include "platform/CMemoryAudioEndpoint.h"
#include "platform/CSimulatedStreamTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace {
// The view the loop renders for: a frame counter and a stop after a given number of frames.
struct View {
    std::vector<int> asked;
    long rendered = 0;
    long stopAfter = 1L << 40;
    std::function<void(int)> onCall = [](int) {};
    std::function<void(float*, long)> frame = [](float* out, long i) {
        out[0] = static_cast<float>(i + 1);
        out[1] = -static_cast<float>(i + 1);
    };
};
} // namespace

int RenderCallback(void* view, float* buffer, int frames, int channels)
{
    auto* v = static_cast<View*>(view);
    v->asked.push_back(frames);
    v->onCall(frames);
    if (v->rendered >= v->stopAfter)
        return -1;
    for (int i = 0; i < frames; ++i)
        v->frame(buffer + channels * i, v->rendered++);
    return frames;
}

namespace {
struct Device {
    std::shared_ptr<CMemoryAudioEndpoint> endpoint;
    CAudioDeviceManager devices;

    explicit Device(CMemoryAudioEndpoint::Settings s)
    {
        endpoint = std::make_shared<CMemoryAudioEndpoint>(s);
        devices.selectedRender = endpoint;
        devices.renderFormat = MakeFloatWaveFormat(s.rate, s.channels);
    }
    CMemoryAudioEndpoint::Record& record() { return *endpoint->record; }
};

CMemoryAudioEndpoint::Settings Render(int rate, int channels, int period, int periods)
{
    CMemoryAudioEndpoint::Settings s;
    s.rate = rate;
    s.channels = channels;
    s.periodFrames = period;
    s.signalledPeriods = periods;
    return s;
}

TEST(RunRenderStream, EqualRatesPrefillThenPassesOfTheFreeFrames)
{
    Device d(Render(44100, 2, 441, -1));
    View view;
    view.stopAfter = 896 + 441 * 5;
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), S_OK);
    auto& r = d.record();
    ASSERT_EQ(r.bufferFrames, 1764u);
    EXPECT_EQ(r.bufferDuration, 400000);
    EXPECT_EQ(d.devices.devicePeriod, 0.01);
    EXPECT_EQ(view.asked, (std::vector<int>{896, 441, 441, 441, 441, 441, 441}));
    // Pre-fill of the whole buffer, silent past the rendered frames; then the frames asked for.
    EXPECT_EQ(r.requested, (std::vector<std::uint32_t>{1764, 441, 441, 441, 441, 441, 441}));
    EXPECT_EQ(r.releaseCounts, (std::vector<std::uint32_t>{1764, 441, 441, 441, 441, 441}));
    ASSERT_EQ(r.released.size(), 2u * (1764 + 5 * 441));
    for (int i = 0; i < 1764; ++i)
        ASSERT_EQ(r.released[2 * i], i < 896 ? static_cast<float>(i + 1) : 0.0f) << i;
    for (int i = 0; i < 5 * 441; ++i) {
        ASSERT_EQ(r.released[2 * (1764 + i)], static_cast<float>(897 + i)) << i;
        ASSERT_EQ(r.released[2 * (1764 + i) + 1], -static_cast<float>(897 + i)) << i;
    }
    EXPECT_EQ(r.starts, 1);
    EXPECT_EQ(r.stops, 1);
    EXPECT_EQ(r.clientsAlive, 0);
}

TEST(RunRenderStream, StopRequestedBeforeTheStart)
{
    {
        Device d(Render(44100, 2, 441, -1));
        View view;
        view.stopAfter = 0;
        ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), S_OK);
        auto& r = d.record();
        EXPECT_EQ(r.releaseCounts, std::vector<std::uint32_t>{1764});
        EXPECT_EQ(r.released, std::vector<float>(2 * 1764, 0.0f));
        EXPECT_EQ(r.starts, 1);
        EXPECT_EQ(view.asked.size(), 2u);
        EXPECT_EQ(r.clientsAlive, 0);
    }
    {
        Device d(Render(48000, 2, 480, -1));
        View view;
        view.stopAfter = 0;
        ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), S_OK);
        EXPECT_EQ(d.record().starts, 0);
        EXPECT_EQ(view.asked.size(), 1u);
        EXPECT_EQ(d.record().clientsAlive, 0);
    }
}

// The output is the engine's sine at the device rate.
TEST(RunRenderStream, ConvertsToTheDeviceRate)
{
    Device d(Render(48000, 2, 480, 200));
    View view;
    view.stopAfter = 44100;
    view.frame = [](float* out, long i) {
        out[0] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100));
        out[1] = -out[0];
    };
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), S_OK);
    auto& r = d.record();
    ASSERT_EQ(r.bufferFrames, 1920u);
    // The pre-fill's 1764 engine frames take two calls.
    ASSERT_EQ(view.asked.size(), r.requested.size() + 1);
    EXPECT_EQ(view.asked[0], 896);
    // Each later pass asks for the engine frames that fill the free device frames.
    const double factor = 48000.0 / 44100.0;
    for (std::size_t k = 1; k < r.requested.size(); ++k)
        ASSERT_EQ(view.asked[k + 1], static_cast<int>(r.requested[k] / factor)) << k;
    const std::size_t frames = r.released.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 48000.0, 200.0);
    // Within the steady part: a 1 kHz sine of amplitude 0.5 at 48 kHz, channels opposite.
    const std::size_t start = 1000;
    double in = 0, quadrature = 0;
    for (std::size_t i = start; i < start + 4800; ++i) {
        const double w = 2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000;
        in += r.released[2 * i] * std::sin(w);
        quadrature += r.released[2 * i] * std::cos(w);
    }
    const double best = std::hypot(in, quadrature) / 2400;
    EXPECT_NEAR(best, 0.5, 0.01);
    for (std::size_t i = start; i < frames - 1000; ++i)
        ASSERT_EQ(r.released[2 * i + 1], -r.released[2 * i]) << i;
    EXPECT_EQ(r.clientsAlive, 0);
}

TEST(RunRenderStream, SpreadsStereoOverSixChannels)
{
    Device d(Render(44100, 6, 441, 3));
    View view;
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), E_DEVICE_LOST);
    auto& r = d.record();
    ASSERT_EQ(r.released.size(), 6u * (1764 + 3 * 441));
    for (std::size_t i = 0; i < 896; ++i) {
        const float l = static_cast<float>(i + 1);
        const std::vector<float> want = {l, -l, l, l, l, l};
        ASSERT_EQ(std::vector<float>(r.released.begin() + 6 * i, r.released.begin() + 6 * i + 6), want) << i;
    }
}

// A device that stops signalling ends the stream after the 2000 ms time-out (simulated time), and
// the stream says it lost the device, which a stop does not.
TEST(RunRenderStream, EndsWhenTheDeviceStopsSignalling)
{
    for (int rate : {44100, 48000}) {
        Device d(Render(rate, 2, rate / 100, 4));
        View view;
        ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), E_DEVICE_LOST);
        auto& r = d.record();
        EXPECT_EQ(r.timeouts, 1);
        EXPECT_EQ(r.lastTimeoutMs, 2000u);
        EXPECT_EQ(r.releaseCounts.size(), 5u);
        EXPECT_EQ(r.stops, 2) << "stopped at the time-out and again at the end";
        EXPECT_EQ(r.clientsAlive, 0);
    }
}

// A device whose period is longer than the buffer runs dry at every period: each underrun it
// recovers from reaches the device manager, where the programs count them.
TEST(RunRenderStream, RecoveredUnderrunsReachTheDeviceManager)
{
    Device d(Render(44100, 2, 2000, 5));
    d.devices.renderUnderruns = 3; // from an earlier stream
    View view;
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), E_DEVICE_LOST);
    EXPECT_EQ(d.devices.renderUnderruns, 3 + 5);
}

// Every pass fills all the room the device reports, in callbacks of at most 896 frames, at every
// rate: the engine renders what the device plays, also where a period holds more than 896 engine
// frames. Where the rates differ, the converters' rounding may leave a frame for the next pass. The largest pass, the buffer at the engine rate, is told to the device manager.
TEST(RunRenderStream, EveryPassFillsAllTheRoom)
{
    const struct {
        int device;
        int engine;
    } cases[] = {{44100, 44100}, {96000, 96000},  {192000, 192000}, {768000, 768000}, {48000, 44100},
                 {44100, 48000}, {48000, 96000},  {48000, 192000},  {48000, 768000}};
    for (const auto& c : cases) {
        Device d(Render(c.device, 2, c.device / 100, 200));
        View view;
        ASSERT_EQ(RunRenderStream(&view, c.engine, &d.devices), E_DEVICE_LOST);
        auto& r = d.record();
        const double factor = static_cast<double>(c.device) / c.engine;
        EXPECT_EQ(d.devices.renderLargestPass, static_cast<int>(std::ceil(r.bufferFrames / factor))) << c.engine;
        for (int frames : view.asked)
            ASSERT_LE(frames, 896) << c.engine;
        ASSERT_EQ(r.releaseCounts.size(), r.requested.size()) << c.engine;
        long released = 0;
        for (std::size_t k = 0; k < r.requested.size(); ++k) {
            const int left = static_cast<int>(r.requested[k]) - static_cast<int>(r.releaseCounts[k]);
            ASSERT_GE(left, 0) << c.engine << " pass " << k;
            ASSERT_LE(left, c.device == c.engine ? 0 : 1) << c.device << " " << c.engine << " pass " << k;
            released += r.releaseCounts[k];
        }
        // 200 periods played, the buffer still full.
        EXPECT_GE(released, 200L * c.device / 100 + r.bufferFrames - 1) << c.engine;
        // Equal rates: the pre-fill's silence past its first block aside, what was rendered.
        if (c.device == c.engine)
            EXPECT_EQ(view.rendered, released - static_cast<long>(r.bufferFrames) + std::min<long>(r.bufferFrames, 896))
                << c.engine;
        else
            EXPECT_NEAR(static_cast<double>(view.rendered), static_cast<double>(released) / factor, 896.0) << c.engine;
        EXPECT_EQ(d.devices.renderUnderruns, 0) << c.engine;
        EXPECT_EQ(d.devices.renderLateEvents, 0) << c.engine;
    }
}

// Waits that wake late: by one period more, which is on time still; by two, a late wake; by four
// (the buffer ran dry), one event for the wake and its underrun; two late wakes in a row, the
// second while catching up after the first, one event. Each pass fills the buffer again.
TEST(RunRenderStream, ALateWakeIsOneLateEvent)
{
    auto s = Render(44100, 2, 441, 100);
    s.periodsAtWait = {{20, 2}, {40, 3}, {60, 5}, {80, 3}, {81, 3}};
    Device d(s);
    d.devices.renderLateEvents = 2; // from an earlier stream
    View view;
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &d.devices), E_DEVICE_LOST);
    auto& r = d.record();
    EXPECT_EQ(r.releaseCounts, r.requested);
    EXPECT_EQ(r.requested[20], 882u);
    EXPECT_EQ(r.requested[40], 1323u);
    EXPECT_EQ(r.requested[60], 1764u);
    EXPECT_EQ(d.devices.renderUnderruns, 1);
    EXPECT_EQ(d.devices.renderLateEvents, 2 + 3);
}

// The clocked null endpoint on a time of the test's own, as the server streams on it: rendering
// takes 0.64 of the time it renders and the program runs between two looks at the clock. A stall
// of the whole process for 45 ms (longer than the 40 ms buffer) is one underrun and one late
// event; passes fill all the room, so the engine keeps up with the clock at every rate.
TEST(RunRenderStream, AStallOfTheWholeProcessIsOneLateEvent)
{
    using namespace std::chrono_literals;
    const struct {
        int device;
        int engine;
        bool stall;
    } cases[] = {{48000, 48000, true}, {96000, 96000, true}, {48000, 96000, true},  {48000, 44100, true},
                 {48000, 192000, true}, {48000, 96000, false}, {192000, 192000, false}};
    for (const auto& c : cases) {
        auto time = std::make_shared<CSimulatedStreamTime>();
        time->tick = 25us; // more than a frame at 48 kHz
        CAudioDeviceManager devices;
        devices.selectedRender = std::make_shared<CClockedNullEndpoint>(eRender, time);
        devices.renderFormat = MakeFloatWaveFormat(static_cast<unsigned>(c.device), 2);
        View view;
        view.stopAfter = 3L * c.engine;
        view.onCall = [&](int frames) {
            time->Advance(std::chrono::nanoseconds(static_cast<long>(frames * 0.64e9 / c.engine)));
        };
        std::optional<IStreamTime::Clock::time_point> start;
        time->beforeSleep = [&](int sleep) {
            if (!start)
                start = time->Now();
            if (c.stall && sleep == 100)
                time->Advance(45ms);
        };
        ASSERT_EQ(RunRenderStream(&view, c.engine, &devices), S_OK);
        EXPECT_EQ(devices.renderUnderruns, c.stall ? 1 : 0) << c.device << " " << c.engine;
        EXPECT_EQ(devices.renderLateEvents, c.stall ? 1 : 0) << c.device << " " << c.engine;
        for (int frames : view.asked)
            ASSERT_LE(frames, 896);
        // Rendered: all the clock played (but the gap), less what was still in the buffer.
        ASSERT_TRUE(start.has_value());
        const double played = std::chrono::duration<double>(time->Now() - *start).count() - (c.stall ? 0.045 : 0.0);
        EXPECT_GE(static_cast<double>(view.rendered + devices.renderLargestPass), played * c.engine)
            << c.device << " " << c.engine;
    }
}

// What the user is told: a device that could not start, and one lost while playing.
TEST(RunRenderStream, FailuresAreToldWithTheDevicesName)
{
    Device lost(Render(44100, 2, 441, 2));
    View view;
    const HRESULT hr = RunRenderStream(&view, 44100.0, &lost.devices);
    EXPECT_EQ(DescribeStreamFailure(lost.endpoint.get(), hr),
              "Lost audio device 'Memory endpoint' while playing: the device stopped responding");
    auto s = Render(44100, 2, 441, -1);
    s.initializeResult = AUDCLNT_E_BUFFER_SIZE_ERROR;
    Device unusable(s);
    EXPECT_EQ(DescribeStreamFailure(unusable.endpoint.get(), RunRenderStream(&view, 44100.0, &unusable.devices)),
              "Could not start audio device 'Memory endpoint': the device offers no period and buffer size that can "
              "be used");
}

TEST(RunRenderStream, ReportsActivationAndInitialisationFailures)
{
    auto s = Render(44100, 2, 441, -1);
    s.activateResult = E_FAIL;
    Device a(s);
    View view;
    EXPECT_EQ(RunRenderStream(&view, 44100.0, &a.devices), E_FAIL);
    s.activateResult = S_OK;
    s.initializeResult = AUDCLNT_E_UNSUPPORTED_FORMAT;
    Device b(s);
    EXPECT_EQ(RunRenderStream(&view, 44100.0, &b.devices), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_TRUE(view.asked.empty());
    CAudioDeviceManager none;
    EXPECT_EQ(RunRenderStream(&view, 44100.0, &none), E_POINTER);
}

// 480 free device frames at 48000 Hz are 440 engine frames at 44100 Hz, not 441: the division by
// the rounded factor falls just below 441. More than half a block carried would make the request
// negative: the step asks for nothing new, converts what it carries, and the next step asks for
// the rest of the room; the pass delivers no more than the device has room for.
TEST(CResamplingPass, LargeCarryAsksForNothing)
{
    CResamplingPass pass(48000.0 / 44100.0, 1920);
    View view;
    pass.Run(&view, 480);
    EXPECT_EQ(pass.lastRequest, 440);
    pass.carried = 600;
    const int produced = pass.Run(&view, 960);
    ASSERT_EQ(view.asked.size(), 3u);
    EXPECT_EQ(view.asked[1], 0);
    EXPECT_GT(view.asked[2], 0);
    EXPECT_GE(produced, 958);
    EXPECT_LE(produced, 960);
    pass.carried = 100;
    EXPECT_LE(pass.Run(&view, 10), 10);
    EXPECT_EQ(pass.lastRequest, 0);
}
} // namespace
