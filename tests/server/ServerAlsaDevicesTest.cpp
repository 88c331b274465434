// The render server on ALSA devices of the test's own: a JACK server's dummy back end reached
// through ALSA's jack plugin, a device that cannot be set up, a configuration that does not load.
#include "../core/AlsaTestDevices.h"
#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using alsatest::AlsaConfig;
using alsatest::JackServer;

namespace {

std::string StatusValue(const std::string& status, const std::string& key)
{
    const std::size_t at = status.find("\n" + key + " ");
    if (at == std::string::npos)
        return "<absent>";
    const std::size_t start = at + key.size() + 2;
    return status.substr(start, status.find('\n', start) - start);
}

// A noise-like signal: every frame of the output is unlike every other.
std::vector<float> Noise(int count)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    std::uint32_t x = 2463534242u;
    for (float& s : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = static_cast<float>(static_cast<int>(x % 32768u) - 16384) / 65536.0f;
    }
    return v;
}

// JACK at 1024-frame periods: the stream's period is the device's, so the blocks of a healthy
// stream do not count as late in render_errors (the 10 ms assumed before made every full block at
// 44100 Hz one); at 96 kHz a period holds more than one block, and each pass still fills it all.
// At the device's own rate the device gets exactly what the server captured, frame for frame.
struct JackRates {
    int jack;
    int mixer;
};

void PrintTo(const JackRates& rates, std::ostream* out)
{
    *out << "JACK " << rates.jack << " Hz, mixer " << rates.mixer << " Hz";
}

class ServerOnJack : public ::testing::TestWithParam<JackRates>
{
};

TEST_P(ServerOnJack, HealthyStreamsCountNoErrorsAndTheDeviceGetsTheCapture)
{
    if (!alsatest::HaveJack())
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine (scripts/install-deps brings them)";
    const int jackRate = GetParam().jack;
    const int mixerRate = GetParam().mixer;
    AlsaConfig config;
    JackServer jack(1024, jackRate, config.Path("jackd.log"));
    ASSERT_TRUE(jack.Ready());
    config.AddJackDevice("orv_jack", "Orvanta JACK");
    config.AddFileDevice("orv_jackfile", "Orvanta JACK file", "orv_jack", "jack.raw");
    config.Apply();

    servertest::ServerOptions options;
    options.srate = mixerRate;
    options.machineEndpoints = true;
    servertest::ServerFixture server(options);
    CorvantaserverApp& app = *server.app;
    char name[256];
    for (int i = 0; i < app.devices.GetRenderDeviceCount(); ++i)
        if (app.devices.GetRenderDeviceName(i, name) && std::string(name) == "Orvanta JACK file")
            app.renderDeviceIndex = i;
    ASSERT_GE(app.renderDeviceIndex, 0);
    app.devices.SelectRenderDevice(app.renderDeviceIndex);

    CorvantaserverDoc& doc = *server.Doc();
    server.AddSource(0, Noise(mixerRate / 3))->loop = 1;
    doc.RefreshEngine();
    doc.capture = true;
    CorvantaserverView* view = server.View();
    view->PlaySources(1);
    const auto captured = [&doc] {
        std::lock_guard<std::mutex> hold(doc.captureList.lock);
        return static_cast<std::size_t>(doc.captureList.Frames());
    };
    ASSERT_TRUE(server.PumpUntil([&] { return captured() >= static_cast<std::size_t>(mixerRate); },
                                 std::chrono::seconds(60)));
    view->stopRequested = 1;
    ASSERT_TRUE(server.PumpUntil([view] { return !view->renderThread; }));

    // A late event (a late wake or an underrun, with the passes that catch up after it) comes
    // only after a stall of the machine, one per stall (none on an idle machine): never one per
    // block, as when the period was taken for 10 ms, or when a pass could not fill a period.
    EXPECT_LE(doc.render_errors, app.devices.renderLateEvents);
    EXPECT_LT(doc.render_errors, view->blockCount / 2) << view->blockCount << " blocks";
    EXPECT_EQ(doc.render_status, 0);
    EXPECT_EQ(std::lround(app.devices.devicePeriod * jackRate), 1024);
    if (mixerRate == jackRate) {
        CCaptureList::Reader take(doc.captureList);
        std::vector<float> capture(2 * static_cast<std::size_t>(take.Frames()));
        ASSERT_TRUE(take.Read(capture.data(), take.Frames()));
        EXPECT_EQ(alsatest::CompareWritten(alsatest::ReadFloats(config.Path("jack.raw")), capture, 896,
                                           static_cast<std::size_t>(app.devices.renderLargestPass.load())),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(MixerRates, ServerOnJack,
                         ::testing::Values(JackRates{48000, 48000}, JackRates{48000, 44100}, JackRates{96000, 96000}),
                         [](const ::testing::TestParamInfo<JackRates>& info) {
                             return "Jack" + std::to_string(info.param.jack) + "Mixer" + std::to_string(info.param.mixer);
                         });

// A device that was there at start but cannot be set up when the server plays (its JACK server
// has gone): "/status" shows render_status -1 and the log says which device and why.
TEST(ServerAlsaDevices, ADeviceThatCannotStartIsToldInStatusAndLog)
{
    if (!alsatest::HaveJack())
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine (scripts/install-deps brings them)";
    AlsaConfig config;
    JackServer jack(256, 48000, config.Path("jackd.log"));
    ASSERT_TRUE(jack.Ready());
    config.AddJackDevice("orv_jack", "Orvanta JACK");
    config.Apply();
    servertest::ServerProcess server(servertest::FreePort(), {"--headless"}, false, "render=Orvanta JACK\n");
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    // It plays while JACK runs.
    std::string status;
    std::string body;
    for (int i = 0; i < 400 && StatusValue(status, "render_status") != "1"; ++i) {
        ASSERT_TRUE(server.Get("/play", body));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", status));
    }
    ASSERT_EQ(StatusValue(status, "render_status"), "1");
    // The scene is empty: the stream ends by itself. JACK goes only then, so the next play is the
    // one that cannot start (JACK going under a playing stream is a loss, told otherwise).
    for (int i = 0; i < 1200 && StatusValue(status, "render_status") != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", status));
    }
    ASSERT_EQ(StatusValue(status, "render_status"), "0");
    jack.Stop();
    for (int i = 0; i < 400 && StatusValue(status, "render_status") != "-1"; ++i) {
        ASSERT_TRUE(server.Get("/play", body));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", status));
    }
    EXPECT_EQ(StatusValue(status, "render_status"), "-1");
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0);
    const std::string err = server.Stderr();
    EXPECT_EQ(err.find("not found"), std::string::npos) << err;
    // Not available, as a rule; a start that meets the server as it goes finds no usable sizes.
    EXPECT_NE(err.find("OrvantaServer: Could not start audio device 'Orvanta JACK': the device "), std::string::npos)
        << err;
}

// Bytes in a file, 0 when it is not there.
std::uintmax_t FileBytes(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    return ec ? 0 : bytes;
}

// JACK ends under a playing scene: "/status" shows render_status -1 and the log says the device
// was lost and why, as for a device that cannot start; once JACK is back, "/play" plays again.
TEST(ServerAlsaDevices, ADeviceLostWhilePlayingIsToldAndPlaysAgainOnceBack)
{
    if (!alsatest::HaveJack())
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine (scripts/install-deps brings them)";
    AlsaConfig config;
    auto jack = std::make_unique<JackServer>(256, 48000, config.Path("jackd.log"));
    ASSERT_TRUE(jack->Ready());
    config.AddJackDevice("orv_jack", "Orvanta JACK");
    config.AddFileDevice("orv_jackfile", "Orvanta JACK file", "orv_jack", "jack.raw");
    config.Apply();
    ASSERT_EQ(std::system(("sox -q -r 48000 -n -c 1 " + config.Path("tone.wav") + " synth 1 sine 440").c_str()), 0);
    std::ofstream(config.Path("scene.ovn")) << "[source]\naudio=" << config.Path("tone.wav") << "\nloop=on\n";
    servertest::ServerProcess server(servertest::FreePort(), {"--headless", config.Path("scene.ovn")}, false,
                                     "render=Orvanta JACK file\nsrate=48000\nnullhead=1\n");
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    const std::string raw = config.Path("jack.raw");
    // Plays: the looping source keeps the stream going, and the device gets its frames.
    std::string body;
    ASSERT_TRUE(server.Get("/play", body));
    std::uintmax_t bytes = 0;
    for (int i = 0; i < 1200 && (bytes = FileBytes(raw)) < 48000 * 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(bytes, 48000u * 8) << server.Stderr();
    std::string status;
    ASSERT_TRUE(server.Get("/status", status));
    ASSERT_EQ(StatusValue(status, "render_status"), "1");

    jack->Stop();
    for (int i = 0; i < 1200 && StatusValue(status, "render_status") != "-1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(server.Get("/status", status));
    }
    EXPECT_EQ(StatusValue(status, "render_status"), "-1");
    EXPECT_NE(server.Stderr().find("OrvantaServer: Lost audio device 'Orvanta JACK file' while playing: the device "
                                   "stopped responding\n"),
              std::string::npos)
        << server.Stderr();

    // JACK is back: the next play plays, and the device gets frames again.
    std::filesystem::remove(raw);
    jack = std::make_unique<JackServer>(256, 48000, config.Path("jackd2.log"));
    ASSERT_TRUE(jack->Ready());
    ASSERT_TRUE(server.Get("/play", body));
    for (int i = 0; i < 1200 && (bytes = FileBytes(raw)) < 48000 * 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(bytes, 48000u * 8) << server.Stderr();
    ASSERT_TRUE(server.Get("/status", status));
    EXPECT_EQ(StatusValue(status, "render_status"), "1");
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(server.Stderr().find("Could not start"), std::string::npos) << server.Stderr();
}

// A configuration that does not load leaves no ALSA device; the server still runs on the null
// endpoint, and the reason is printed once at start.
TEST(ServerAlsaDevices, ABrokenConfigurationIsToldOnceAtStart)
{
    AlsaConfig config;
    config.Add("pcm.broken { type null\n}}");
    config.Apply();
    servertest::ServerProcess server(servertest::FreePort(), {"--headless"});
    ASSERT_TRUE(server.WaitUntilAnswering()) << server.Stderr();
    std::string body;
    ASSERT_TRUE(server.Get("/play", body));
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(), 0);
    const std::string err = server.Stderr();
    // ALSA's own words: where the file goes wrong, and which file.
    const std::size_t at = err.find("ALSA configuration error: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find(config.Path("asound.conf"), at), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA configuration error", at + 1), std::string::npos) << err;
}

} // namespace
