/*
 * Drives the capture loop RunCaptureStream and the live capture of CAudioSource against an
 * in-memory endpoint that records what the stream did to it. Device makes that endpoint the
 * selected capture device of a CAudioDeviceManager, with a float format of its rate and channels;
 * Capture builds its settings with 10 ms periods. Each stream test runs until the endpoint stops
 * signalling, then checks the samples in the source's ring and the endpoint's counts of time-outs,
 * stops and live clients.
 */
#include "audio/CAudioDeviceManager.h"
#include "audio/CAudioSource.h"
#include "audio/StreamLoops.h"

#include "platform/CMemoryAudioEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#ifdef ORVANTA_DESKTOP
namespace {
struct Device {
    std::shared_ptr<CMemoryAudioEndpoint> endpoint;
    CAudioDeviceManager devices;

    explicit Device(CMemoryAudioEndpoint::Settings s)
    {
        // The flow is forced to capture whatever the settings say.
        s.flow = eCapture;
        endpoint = std::make_shared<CMemoryAudioEndpoint>(s);
        devices.selectedCapture = endpoint;
        devices.captureFormat = MakeFloatWaveFormat(s.rate, s.channels);
    }
    CMemoryAudioEndpoint::Record& record() { return *endpoint->record; }
};

CMemoryAudioEndpoint::Settings Capture(int rate, int channels, int periods, std::vector<float> signal)
{
    CMemoryAudioEndpoint::Settings s;
    s.rate = rate;
    s.channels = channels;
    // rate/100 frames is 10 ms: 441 frames at 44100 Hz, 480 at 48000.
    s.periodFrames = rate / 100;
    s.signalledPeriods = periods;
    s.captureSignal = std::move(signal);
    return s;
}

// A source with the ring of a live one, fed by the stream directly.
struct RingSource : CAudioSource {
    // 88200 floats, two seconds of mono at 44100 Hz, holds all that any RingSource test pushes
    // before draining.
    RingSource() { captureRing.SetSize(88200); }
};

std::vector<float> Drain(CAudioSource& s)
{
    std::vector<float> out;
    // Pops until the read index meets the write index, leaving the ring empty.
    while (s.captureRing.readIndex != s.captureRing.writeIndex)
        out.push_back(s.captureRing.Pop());
    return out;
}

// Runs on the test thread: the simulated device delivers its packets, then stops signalling, which
// the stream tells as a lost device.
TEST(RunCaptureStream, MonoAndMultichannelEndpointsFeedTheRing)
{
    struct Case {
        int channels, captureChannel;
    } const cases[] = {{1, 1}, {1, 2}, {2, 2}, {4, 1}, {4, 2}, {4, 3}};
    for (const auto& c : cases) {
        std::vector<float> signal;
        // Frame i carries 10i + ch, so a wrong channel or frame shows in the value: frame 5 of
        // four channels is 50, 51, 52, 53, and channel 3 expects 50.5.
        for (int i = 0; i < 441 * 3; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                signal.push_back(static_cast<float>(i * 10 + ch));
        Device d(Capture(44100, c.channels, 3, signal));
        RingSource source;
        source.captureChannel = c.captureChannel;
        // Three periods, then silence: the run ends as a lost device after one 2000 ms time-out.
        ASSERT_EQ(RunCaptureStream(&d.devices, &source, 44100.0), E_DEVICE_LOST);
        const std::vector<float> got = Drain(source);
        ASSERT_EQ(got.size(), 441u * 3);
        for (int i = 0; i < 441 * 3; ++i) {
            const float l = static_cast<float>(i * 10);
            const float r = c.channels == 1 ? l : l + 1;
            const float want = c.captureChannel == 1 ? l : c.captureChannel == 2 ? r : (l + r) * 0.5f;
            ASSERT_EQ(got[static_cast<std::size_t>(i)], want) << c.channels << " " << i;
        }
        EXPECT_EQ(d.record().timeouts, 1);
        EXPECT_EQ(d.record().lastTimeoutMs, 2000u);
        EXPECT_EQ(d.record().stops, 1);
        // No endpoint client may outlive the stream's return.
        EXPECT_EQ(d.record().clientsAlive, 0);
    }
}

TEST(RunCaptureStream, ConvertsToTheSourceRate)
{
    std::vector<float> signal;
    for (int i = 0; i < 48000; ++i) {
        // One second of a 1 kHz tone at amplitude 0.5, the same in both channels.
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000));
        signal.push_back(v);
        signal.push_back(v);
    }
    Device d(Capture(48000, 2, 100, signal));
    RingSource source;
    ASSERT_EQ(RunCaptureStream(&d.devices, &source, 44100.0), E_DEVICE_LOST);
    // A packet of 480 device frames is 441 at the source rate: the source keeps that in hand.
    EXPECT_EQ(source.captureCushion, 441);
    const std::vector<float> got = Drain(source);
    // 100 periods of 480 frames become about 44100 source samples, with 300 samples of slack.
    EXPECT_NEAR(static_cast<double>(got.size()), 44100.0, 300.0);
    double in = 0, quadrature = 0;
    // 4410 samples hold 100 cycles. Correlating them with sine and cosine gives a hypot of A·N/2 =
    // 1102.5 at any phase, and dividing by 2205 returns the 0.5 amplitude.
    for (std::size_t i = 2000; i < 2000 + 4410; ++i) {
        const double w = 2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100;
        in += got[i] * std::sin(w);
        quadrature += got[i] * std::cos(w);
    }
    EXPECT_NEAR(std::hypot(in, quadrature) / 2205, 0.5, 0.01);
}

TEST(RunCaptureStream, SilentPacketsPushNothing)
{
    // Five packets of 0.25 that the endpoint flags silent: they are captured, yet none reaches the
    // ring.
    auto s = Capture(44100, 2, 5, std::vector<float>(2 * 441 * 5, 0.25f));
    s.silentPackets = true;
    Device d(s);
    RingSource source;
    ASSERT_EQ(RunCaptureStream(&d.devices, &source, 44100.0), E_DEVICE_LOST);
    EXPECT_EQ(d.record().capturedPackets, 5);
    EXPECT_TRUE(Drain(source).empty());
}

// A device quiet at the time-out while the source is being stopped was not lost: the stop is told
// as a stop.
TEST(RunCaptureStream, AStopSeenAtTheTimeOutIsNoLoss)
{
    // No period is ever signalled, so the first wait times out with stopCapture already set.
    Device d(Capture(44100, 2, 0, {}));
    RingSource source;
    source.stopCapture = 1;
    EXPECT_EQ(RunCaptureStream(&d.devices, &source, 44100.0), S_OK);
    EXPECT_EQ(d.record().timeouts, 1);
    EXPECT_EQ(d.record().clientsAlive, 0);
}

// The live source starts its capture thread at the first sample and plays what it captures;
// Clear stops it, and so does the destructor, also while only silent packets arrive.
TEST(CAudioSourceLive, CapturesOnItsOwnThreadAndStopsOnRequest)
{
    auto s = Capture(44100, 2, -1, std::vector<float>(2 * 441 * 1000, 0.25f));
    s.wallMicrosPerPeriod = 1000;
    Device d(s);
    CAudioSource source;
    source.SetCaptureInput(&d.devices, 3, 44100);
    // −20 dB is a factor of 0.1, so the captured 0.25 plays as 0.025.
    source.SetLevel(-20.0f);
    float got = source.NextSample();
    // Polls for up to a minute until captured samples come through.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         got == 0.0f && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got = source.NextSample();
    }
    EXPECT_NEAR(got, 0.025f, 1e-7);
    source.Clear();
    EXPECT_FALSE(source.captureThread.joinable());
    EXPECT_EQ(d.record().clientsAlive, 0);
    // Clear also resets the stop request to 0.
    EXPECT_EQ(source.stopCapture.load(), 0);

    for (bool viaDestructor : {false, true}) {
        auto quiet = Capture(44100, 2, -1, {});
        quiet.silentPackets = true;
        quiet.wallMicrosPerPeriod = 1000;
        Device q(quiet);
        {
            auto live = std::make_unique<CAudioSource>();
            live->SetCaptureInput(&q.devices, 3, 44100);
            EXPECT_EQ(live->NextSample(), 0.0f);
            // Waiting for three silent packets makes sure the capture thread is running before it
            // is stopped.
            while (q.record().capturedPackets < 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!viaDestructor)
                live->Clear();
        }
        // Whether Clear or the destructor stopped the capture, the endpoint client must be
        // released.
        EXPECT_EQ(q.record().clientsAlive, 0);
    }
}
} // namespace
#endif
