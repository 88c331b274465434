// The desktop program playing on a JACK server's dummy back end reached through ALSA's jack
// plugin, in an ALSA configuration of the test's own, without a display.
#include "../core/AlsaTestDevices.h"
#include "DesktopFixture.h"

#include "desktop/CommandIds.h"

#include "platform/CAlsaEndpoint.h"
#include "platform/window/CCmdUI.h"
#include "platform/window/CHeadlessLoop.h"

#include <chrono>
#include <memory>
#include <thread>

namespace desktoptest {
namespace {

class DesktopAlsaDevicesTest : public DesktopFixture
{
protected:
    // Runs the GUI thread's waiting work until the capture holds frames frames; false after a minute.
    bool PumpUntilCaptured(CHeadlessLoop& loop, std::size_t frames)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CapturedFrames() < frames) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            loop.PumpWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

// JACK ends under a playing scene: the user is told the device was lost, Play is offered again,
// and once JACK is back it plays.
TEST_F(DesktopAlsaDevicesTest, AJackDeviceLostWhilePlayingIsToldAndPlaysAgainOnceBack)
{
    if (!alsatest::HaveJack())
        GTEST_SKIP() << "no JACK server or ALSA jack plugin on this machine (scripts/install-deps brings them)";
    alsatest::AlsaConfig config;
    auto jack = std::make_unique<alsatest::JackServer>(256, 48000, config.Path("jackd.log"));
    ASSERT_TRUE(jack->Ready());
    config.AddJackDevice("orv_jack", "Orvanta JACK");
    config.Apply();
    CHeadlessLoop loop;
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 5));
    ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\nloop=on\n"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    app->devices.selectedRender = std::make_shared<CAlsaEndpoint>(eRender, "orv_jack", L"Orvanta JACK");
    app->devices.renderFormat = MakeFloatWaveFormat(48000, 2);
    Command(ID_AUDIO_PLAY);
    ASSERT_TRUE(PumpUntilCaptured(loop, 4410)) << "it did not play";
    ASSERT_TRUE(messages.Texts().empty());

    jack->Stop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (messages.Texts().empty() && std::chrono::steady_clock::now() < end) {
        loop.PumpWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Orvanta: Lost audio device 'Orvanta JACK' while playing: "
                                                         "the device stopped responding"});
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_TRUE(Enabled(ID_AUDIO_PLAY));

    jack = std::make_unique<alsatest::JackServer>(256, 48000, config.Path("jackd2.log"));
    ASSERT_TRUE(jack->Ready());
    const std::size_t before = CapturedFrames();
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->playing, 1);
    EXPECT_TRUE(PumpUntilCaptured(loop, before + 4410)) << "it did not play again";
    Command(ID_AUDIO_PAUSE);
    EXPECT_EQ(messages.Texts().size(), 1u);
}

} // namespace
} // namespace desktoptest
