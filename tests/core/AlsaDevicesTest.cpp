// The stream loops on ALSA devices as users have them, each in a configuration of the test's own:
// what a device received is compared frame for frame with what the loop rendered.
#include "AlsaTestDevices.h"

#include "audio/CAudioDeviceManager.h"
#include "audio/CAudioSource.h"
#include "audio/StreamFailure.h"
#include "audio/StreamLoops.h"

#include "platform/IAudioEndpointEnumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using alsatest::AlsaConfig;
using alsatest::JackServer;

namespace {
// Renders distinct values (every frame differs from every other) and keeps them.
struct View {
    std::vector<float> rendered;
    long stopAfter = 0;
    std::atomic<long> framesRendered{0}; // read by the test while the stream runs
};
} // namespace

int RenderCallback(void* view, float* buffer, int frames, int)
{
    auto* v = static_cast<View*>(view);
    const long done = static_cast<long>(v->rendered.size() / 2);
    if (done >= v->stopAfter)
        return -1;
    const int n = static_cast<int>(std::min<long>(frames, v->stopAfter - done));
    for (int i = 0; i < n; ++i) {
        const float value = static_cast<float>(done + i + 1) / 65536.0f;
        buffer[2 * i] = value;
        buffer[2 * i + 1] = -value;
        v->rendered.push_back(value);
        v->rendered.push_back(-value);
    }
    v->framesRendered.store(done + n);
    return n;
}

namespace {
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Devices of every kind the tests use but JACK's.
void AddDevices(AlsaConfig& config)
{
    config.AddFileDevice("orv_file", "Orvanta file", "null", "file.raw");
    // A plug device whose slave takes 44100 Hz only; what the slave got lands in the file.
    config.AddFileDevice("orv_file44", "", "null", "file44.raw");
    config.Add("pcm.orv_plug44 { type plug slave { pcm \"orv_file44\" rate 44100 format FLOAT_LE }" +
               AlsaConfig::Hint("Orvanta plug 44100") + " }");
    config.Add("pcm.orv_plugnull { type plug slave.pcm \"null\"" + AlsaConfig::Hint("Orvanta plug null") + " }");
    config.Add("pcm.!default { type plug slave.pcm \"null\" }");
    config.Add("pcm.orv_u1 { type plug slave.pcm \"null\"" + AlsaConfig::Hint("Orv Ü ß 日本") + " }");
    config.Add("pcm.orv_u2 { type plug slave.pcm \"null\"" + AlsaConfig::Hint("Orv Ö ß 日本") + " }");
}

// Selects the render (or capture) endpoint of this name; false when it is not listed.
bool Select(CAudioDeviceManager& devices, const std::string& wanted, EDataFlow flow = eRender)
{
    const auto& list = flow == eRender ? devices.renderDevices : devices.captureDevices;
    char name[256];
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        WideToAnsi(list->Item(i)->GetFriendlyName().c_str(), name);
        if (wanted == name) {
            if (flow == eRender)
                devices.SelectRenderDevice(i);
#ifdef ORVANTA_DESKTOP
            else
                devices.SelectCaptureDevice(i);
#endif
            return true;
        }
    }
    return false;
}

class AlsaDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAudioEndpointEnumerator(nullptr);
        AddDevices(config);
    }
    // Starts a JACK server at period and adds its devices; false (the test skips) without JACK.
    bool StartJack(int period)
    {
        if (!alsatest::HaveJack())
            return false;
        jack = std::make_unique<JackServer>(period, 48000, config.Path("jackd.log"));
        EXPECT_TRUE(jack->Ready()) << "the JACK server did not start";
        config.AddJackDevice("orv_jack", "Orvanta JACK");
        config.AddFileDevice("orv_jackfile", "Orvanta JACK file", "orv_jack", "jack.raw");
        return jack->Ready();
    }

    AlsaConfig config;
    std::unique_ptr<JackServer> jack;
    CAudioDeviceManager devices;
};

// The device gets every frame the loop rendered, at the device's own rate: a plug device over a
// 44100 Hz slave is played at 44100 Hz, so nothing converts twice; JACK devices, which offer only
// whole JACK periods, start at every period, and the stream's period is the one they granted.
struct RenderCase {
    int jackPeriod; // 0: no JACK
    const char* device;
    const char* file;
    unsigned rate;
};

class AlsaRender : public AlsaDevices, public ::testing::WithParamInterface<RenderCase>
{
};

TEST_P(AlsaRender, TheDeviceGetsEveryRenderedFrame)
{
    const RenderCase c = GetParam();
    if (c.jackPeriod > 0 && !StartJack(c.jackPeriod))
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine (scripts/install-deps brings them)";
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, c.device)) << c.device << " is not listed";
    ASSERT_EQ(devices.renderFormat.sampleRate, c.rate);
    ASSERT_EQ(devices.renderFormat.channels, 2);
    View view;
    view.stopAfter = static_cast<long>(c.rate) / 4;
    view.rendered.reserve(2 * static_cast<std::size_t>(view.stopAfter));
    const HRESULT hr = RunRenderStream(&view, c.rate, &devices);
    ASSERT_EQ(hr, S_OK) << DescribeStreamFailure(devices.selectedRender.get(), hr);
    EXPECT_EQ(alsatest::CompareWritten(alsatest::ReadFloats(config.Path(c.file)), view.rendered, kMaxCallbackFrames,
                                        static_cast<std::size_t>(devices.renderLargestPass.load())),
              "");
    if (c.jackPeriod > 0) {
        const long period = std::lround(devices.devicePeriod * c.rate);
        EXPECT_EQ(period % c.jackPeriod, 0) << "the stream's period is " << period << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, AlsaRender,
                         ::testing::Values(RenderCase{0, "Orvanta file", "file.raw", 48000},
                                           RenderCase{0, "Orvanta plug 44100", "file44.raw", 44100},
                                           RenderCase{256, "Orvanta JACK file", "jack.raw", 48000},
                                           RenderCase{512, "Orvanta JACK file", "jack.raw", 48000},
                                           RenderCase{1024, "Orvanta JACK file", "jack.raw", 48000}),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                             return info.param.jackPeriod > 0 ? "jack" + std::to_string(info.param.jackPeriod)
                                                              : "rate" + std::to_string(info.param.rate);
                         });

// Devices that end in ALSA's null device take frames as fast as they come; the stream still runs
// in real time. A stream cannot be more than a buffer (well under 0.2 s) ahead of the clock, so
// half a second of frames takes at least 0.3 s, however loaded the machine.
TEST_F(AlsaDevices, DevicesEndingInNullArePacedByTheClock)
{
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    for (const char* device : {"Orvanta plug null", "Orvanta file", "Default"}) {
        if (std::strcmp(device, "Default") == 0)
            devices.SelectRenderDevice(-1);
        else
            ASSERT_TRUE(Select(devices, device)) << device;
        View view;
        view.stopAfter = static_cast<long>(devices.renderFormat.sampleRate) / 2;
        view.rendered.reserve(2 * static_cast<std::size_t>(view.stopAfter));
        const auto start = Clock::now();
        ASSERT_EQ(RunRenderStream(&view, devices.renderFormat.sampleRate, &devices), S_OK) << device;
        EXPECT_GE(SecondsSince(start), 0.3) << device;
    }
}

// Names come from ALSA's hints as UTF-8 and stay so: listed, and told apart.
TEST_F(AlsaDevices, NamesKeepEveryCharacter)
{
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    std::vector<std::string> names;
    char name[256];
    for (int i = 0; i < devices.renderDevices->GetCount(); ++i) {
        ASSERT_TRUE(devices.GetRenderDeviceName(i, name));
        names.push_back(name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Orv \xC3\x96 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"), names.end());
}

// A JACK device that was there at start but whose server has gone cannot be opened: the loop
// says so by its result, which the programs show.
TEST_F(AlsaDevices, AJackDeviceWhoseServerHasGoneFailsToStart)
{
    if (!StartJack(256))
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine";
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, "Orvanta JACK"));
    jack->Stop();
    View view;
    view.stopAfter = 48000;
    const HRESULT hr = RunRenderStream(&view, 48000, &devices);
    EXPECT_EQ(hr, AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(DescribeStreamFailure(devices.selectedRender.get(), hr),
              "Could not start audio device 'Orvanta JACK': the device is not available");
    EXPECT_TRUE(view.rendered.empty());
}

// JACK ends under a playing stream: the stream ends as soon as the device has been silent for the
// time-out and says it lost the device, in words of its own; once JACK is back, the device plays
// again, every frame.
TEST_F(AlsaDevices, AJackDeviceLostWhilePlayingIsToldAndPlaysAgainOnceBack)
{
    if (!StartJack(256))
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine";
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, "Orvanta JACK file"));
    View playing;
    playing.stopAfter = 1L << 40;
    playing.rendered.reserve(2 * 48000 * 30);
    HRESULT hr = S_OK;
    std::thread stream([&] { hr = RunRenderStream(&playing, 48000, &devices); });
    // Playing: more than the pre-fill has gone to the device.
    const auto end = Clock::now() + std::chrono::seconds(60);
    long seen = 0;
    while ((seen = playing.framesRendered.load()) < 4 * kMaxCallbackFrames && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(seen, 4 * kMaxCallbackFrames) << "the stream did not play";
    jack->Stop();
    stream.join();
    EXPECT_EQ(hr, E_DEVICE_LOST);
    EXPECT_EQ(DescribeStreamFailure(devices.selectedRender.get(), hr),
              "Lost audio device 'Orvanta JACK file' while playing: the device stopped responding");

    jack = std::make_unique<JackServer>(256, 48000, config.Path("jackd2.log"));
    ASSERT_TRUE(jack->Ready());
    View again;
    again.stopAfter = 48000 / 4;
    again.rendered.reserve(2 * static_cast<std::size_t>(again.stopAfter));
    hr = RunRenderStream(&again, 48000, &devices);
    ASSERT_EQ(hr, S_OK) << DescribeStreamFailure(devices.selectedRender.get(), hr);
    EXPECT_EQ(alsatest::CompareWritten(alsatest::ReadFloats(config.Path("jack.raw")), again.rendered, kMaxCallbackFrames,
                                        static_cast<std::size_t>(devices.renderLargestPass.load())),
              "");
}

// A JACK device whose configuration names ports the server does not have takes its sizes and
// then cannot connect them: the reason told is the device's own, not a want of sizes.
TEST_F(AlsaDevices, AJackDeviceWhosePortsCannotBeConnectedGivesItsOwnReason)
{
    if (!StartJack(256))
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine";
    config.Add("pcm.orv_jackwrong { type jack name \"orvanta\" playback_ports { 0 system:nothere_1 1 system:nothere_2 }" +
               AlsaConfig::Hint("Orvanta JACK wrong ports") + " }");
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, "Orvanta JACK wrong ports"));
    View view;
    view.stopAfter = 48000;
    const HRESULT hr = RunRenderStream(&view, 48000, &devices);
    EXPECT_FALSE(Succeeded(hr));
    EXPECT_EQ(DescribeStreamFailure(devices.selectedRender.get(), hr),
              "Could not start audio device 'Orvanta JACK wrong ports': preparing the device failed: Input/output "
              "error");
    EXPECT_TRUE(view.rendered.empty());
    // The device that names the server's own ports plays beside it.
    ASSERT_TRUE(Select(devices, "Orvanta JACK"));
    view.stopAfter = 4800;
    EXPECT_EQ(RunRenderStream(&view, 48000, &devices), S_OK);
}

#ifdef ORVANTA_DESKTOP
// The samples a live source's capture ring holds, unread.
int Held(CAudioSource& source)
{
    std::atomic_ref<int> w(source.captureRing.writeIndex);
    std::atomic_ref<int> r(source.captureRing.readIndex);
    return (w.load() - r.load() + source.captureRing.size) % source.captureRing.size;
}

// Runs a live source's capture stream until its ring holds `samples`; the seconds it took, or
// -1 when it did not get there within a generous time.
double CaptureUntil(CAudioDeviceManager& devices, int samples)
{
    CAudioSource source;
    source.SetCaptureInput(&devices, 3, static_cast<int>(devices.captureFormat.sampleRate));
    const auto start = Clock::now();
    source.NextSample(); // starts the capture thread
    while (Held(source) < samples) {
        if (SecondsSince(start) > 60)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return SecondsSince(start);
}

// A live source on a device that ends in null reads in real time (before, 544 s of audio in 3 s).
TEST_F(AlsaDevices, ALiveSourceOnANullChainIsPacedByTheClock)
{
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, "Orvanta plug null", eCapture));
    const int rate = static_cast<int>(devices.captureFormat.sampleRate);
    EXPECT_GE(CaptureUntil(devices, rate / 2), 0.3);
}

// Capture opens on JACK at every period and delivers.
class AlsaCapture : public AlsaDevices, public ::testing::WithParamInterface<int>
{
};

TEST_P(AlsaCapture, ALiveSourceCapturesFromJack)
{
    if (!StartJack(GetParam()))
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine";
    config.Apply();
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_TRUE(Select(devices, "Orvanta JACK", eCapture));
    EXPECT_GT(CaptureUntil(devices, 4800), 0.0) << "nothing captured";
}

INSTANTIATE_TEST_SUITE_P(JackPeriods, AlsaCapture, ::testing::Values(256, 512, 1024));
#endif
} // namespace
