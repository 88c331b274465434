// Playback on the clocked null endpoint, without a display: the render thread runs the real
// stream (48 kHz device, 44.1 kHz scene, so through the resampling pass), while the GUI thread
// (this test) opens scenes, loads sets, rebuilds and captures.
#include "DesktopFixture.h"
#include "SoxRead.h"

#include "desktop/CommandIds.h"
#include "engine/CSpatialFilterBank.h"

#include "platform/CMemoryAudioEndpoint.h"
#include "platform/window/CCmdUI.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/VirtualKeys.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace desktoptest {
namespace {

class DesktopPlaybackTest : public DesktopFixture
{
protected:
    // Play of a looping source on a render device that offers no period and buffer size that can
    // be used.
    void PlayOnUnusableDevice(const wchar_t* name)
    {
        WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 5));
        ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\nloop=on\n"));
        CMemoryAudioEndpoint::Settings settings;
        settings.name = name;
        settings.initializeResult = AUDCLNT_E_BUFFER_SIZE_ERROR;
        app->devices.selectedRender = std::make_shared<CMemoryAudioEndpoint>(settings);
        app->devices.renderFormat = MakeFloatWaveFormat(44100, 2);
        Command(ID_AUDIO_PLAY);
    }

    // Waits until the capture holds frames frames; false after a minute.
    bool WaitForCapture(std::size_t frames)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CapturedFrames() < frames) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

TEST_F(DesktopPlaybackTest, CapturedAudioIsTheCallbacksOutputFromFrameZero)
{
    const std::string input = Path("input.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + input + "' synth 1 sine 300 sine 1234 vol 0.4").c_str()), 0);
    const std::vector<float> samples = SoxSamples(input);
    ASSERT_EQ(samples.size(), 44100u);
    ASSERT_TRUE(OpenScene("[config]\nreflect=0,0,0\n[source]\nposition=none\nlevel=fix\naudio=" + input + "\n"));
    ASSERT_EQ(Doc()->anechoic, 1);
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    EXPECT_TRUE(Enabled(ID_AUDIO_PLAY));
    EXPECT_FALSE(Enabled(ID_AUDIO_PAUSE));
    Command(ID_AUDIO_PLAY);
    EXPECT_FALSE(Enabled(ID_AUDIO_PLAY));
    EXPECT_TRUE(Enabled(ID_AUDIO_PAUSE));
    const std::size_t n = 22050;
    ASSERT_TRUE(WaitForCapture(n));
    Command(ID_AUDIO_PAUSE);
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->playing, 0);
    dialogs.QueueAnswer(Path("capture.wav"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_SAVE_CAPTURED_AUDIO, CmdCode::Command, nullptr));
    EXPECT_EQ(SoxInfo(Path("capture.wav"), "-c"), "2");
    EXPECT_EQ(SoxInfo(Path("capture.wav"), "-r"), "44100");
    const std::vector<float> captured = SoxSamples(Path("capture.wav"));
    ASSERT_GE(captured.size(), 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(captured[2 * i], samples[i]) << "left, frame " << i;
        ASSERT_EQ(captured[2 * i + 1], samples[i]) << "right, frame " << i;
    }
}

TEST_F(DesktopPlaybackTest, PlayWithNothingToPlayDoesNothing)
{
    ASSERT_NE(New(), nullptr);
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->playing, 0);
}

TEST_F(DesktopPlaybackTest, AStreamThatEndsByItselfIsJoinedAndPlayWorksAgain)
{
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 5));
    ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\n"));
    // No endpoint to play on: the stream fails at once.
    app->devices.selectedRender.reset();
    Command(ID_AUDIO_PLAY);
    ASSERT_NE(View()->renderThread, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!View()->renderThread->IsFinished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Enabled(ID_AUDIO_PLAY));
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->playing, 0);
    app->devices.SelectRenderDevice(-1);
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->playing, 1);
    EXPECT_TRUE(Enabled(ID_AUDIO_PAUSE));
    Command(ID_AUDIO_PAUSE);
}

// A render device that cannot be set up: once the GUI thread has the render thread's word the
// user is told which device and why, and Play works again.
TEST_F(DesktopPlaybackTest, ADeviceThatCannotStartIsTold)
{
    CHeadlessLoop loop;
    PlayOnUnusableDevice(L"Orv \u00dc");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (messages.Texts().empty() && std::chrono::steady_clock::now() < end) {
        loop.PumpWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Orvanta: Could not start audio device 'Orv \xC3\x9C': the "
                                                         "device offers no period and buffer size that can be used"});
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_TRUE(Enabled(ID_AUDIO_PLAY));
}

// The failure's message is handled only after the user has pressed Play again on a working
// device: the user hears of the failed device, and the new stream plays on untouched.
TEST_F(DesktopPlaybackTest, AFailureToldAfterANewPlayLeavesTheNewStreamPlaying)
{
    CHeadlessLoop loop;
    PlayOnUnusableDevice(L"broken");
    ASSERT_NE(View()->renderThread, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!View()->renderThread->IsFinished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app->devices.SelectRenderDevice(-1);
    Command(ID_AUDIO_PLAY);
    ASSERT_EQ(View()->playing, 1);
    // Should the handler wait for the new stream, this ends it so the test fails instead of hanging.
    std::atomic<bool> handled{false};
    std::thread rescue([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!handled && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!handled)
            View()->stopRequested = 1;
    });
    loop.PumpWaiting();
    handled = true;
    rescue.join();
    EXPECT_EQ(View()->playing, 1);
    EXPECT_EQ(View()->stopRequested.load(), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Orvanta: Could not start audio device 'broken': the device "
                                                         "offers no period and buffer size that can be used"});
    Command(ID_AUDIO_PAUSE);
}

// A render device that stops responding while playing: the user is told that it was lost, as a
// device that cannot start is told, and Play plays again on a device that works.
TEST_F(DesktopPlaybackTest, ADeviceLostWhilePlayingIsTold)
{
    CHeadlessLoop loop;
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 5));
    ASSERT_TRUE(OpenScene("[source]\naudio=" + Path("a.wav") + "\nloop=on\n"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    CMemoryAudioEndpoint::Settings settings;
    settings.name = L"Orv lost";
    settings.signalledPeriods = 20;
    const auto lost = std::make_shared<CMemoryAudioEndpoint>(settings);
    app->devices.selectedRender = lost;
    app->devices.renderFormat = MakeFloatWaveFormat(44100, 2);
    Command(ID_AUDIO_PLAY);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (messages.Texts().empty() && std::chrono::steady_clock::now() < end) {
        loop.PumpWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Orvanta: Lost audio device 'Orv lost' while playing: the "
                                                         "device stopped responding"});
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->playing, 0);
    EXPECT_TRUE(Enabled(ID_AUDIO_PLAY));
    EXPECT_EQ(lost->record->timeouts, 1) << "it played its periods, then stopped responding";
    EXPECT_GE(CapturedFrames(), 20u * 441);

    app->devices.SelectRenderDevice(-1);
    const std::size_t before = CapturedFrames();
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->playing, 1);
    EXPECT_TRUE(WaitForCapture(before + 4410));
    Command(ID_AUDIO_PAUSE);
    EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST_F(DesktopPlaybackTest, SceneChangesWhilePlaying)
{
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 6));
    WriteFloatWav(Path("b.wav"), 44100, 1, TestSignal(44100, 7));
    const std::string plain = "[config]\nreverb=0.4\n[listener]\nhrir=sphere\n[source]\nposition=3,3,1\nloop=on\naudio=" +
                              Path("a.wav") + "\n[noise]\nposition=1,1,1\naudio=" + Path("b.wav") + "\nloop=on\n[noise]\n";
    const std::string pca = "[listener]\nhrir=" + DataFile("kemar.hrpca") + "\nnpca=8\n[source]\nposition=3,2,1\naudio=" +
                            Path("a.wav") + "\nloop=on\n[noise]\nposition=none\naudio=" + Path("b.wav") + "\n";
    ASSERT_TRUE(OpenScene(plain, "plain.ovn"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    Command(ID_AUDIO_PLAY);
    ASSERT_TRUE(WaitForCapture(4000));
    // While playing: path updates, a late-response rebuild, switches, and a save.
    for (int i = 0; i < 5; ++i) {
        Doc()->listener.direction.Set(0.1f * static_cast<float>(i), 0.0f);
        View()->UpdateFilters(false);
        Command(ID_FIRST_REFLECTIONS);
    }
    View()->UpdateFilters(true);
    dialogs.QueueAnswer(Path("during.wav"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_SAVE_CAPTURED_AUDIO, CmdCode::Command, nullptr));
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(View()->playing, 1);

    // Open stops and joins the render thread first.
    ASSERT_TRUE(OpenScene(pca, "pca.ovn"));
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->bank->pcaTerms, 8);
    Command(ID_AUDIO_PLAY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Open HRIR: the bank follows the plain set.
    dialogs.QueueAnswer(DataFile("kemar.hrir"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_OPEN_HRIR, CmdCode::Command, nullptr));
    EXPECT_EQ(View()->bank->pcaTerms, 0);
    Command(ID_AUDIO_PLAY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dialogs.QueueAnswer(Path("b.wav"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_OPEN_AUDIO, CmdCode::Command, nullptr));
    Command(ID_AUDIO_PLAY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // New stops too; its noise sources go once the new bank is in place.
    ASSERT_NE(New(), nullptr);
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->bank->filters.size(), 1u);
    EXPECT_EQ(CapturedFrames(), 0u);
    ASSERT_TRUE(OpenScene(plain, "plain.ovn"));
    Command(ID_AUDIO_PLAY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A failed open stops playback; Play then waits for a scene that opens.
    EXPECT_FALSE(OpenScene("[config]\nbogus=1\n", "bad.ovn"));
    EXPECT_EQ(View()->renderThread, nullptr);
    ASSERT_TRUE(OpenScene(plain, "plain.ovn"));
    Command(ID_AUDIO_PLAY);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Command(ID_AUDIO_PAUSE);
}

// A scene that fails to open after its main source loaded leaves the previous scene's filters,
// some on its cleared noise sources, which would play full-scale noise: nothing plays until New or
// an open succeeds.
TEST_F(DesktopPlaybackTest, AFailedOpenPlaysNothing)
{
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 8));
    const std::string scene = "[source]\naudio=" + Path("a.wav") + "\nloop=on\n[noise]\nposition=1,1,1\naudio=" + Path("a.wav") +
                              "\nlevel=40\n";
    ASSERT_TRUE(OpenScene(scene, "good.ovn"));
    ASSERT_FALSE(OpenScene("[source]\naudio=" + Path("a.wav") + "\n[config]\nbogus=1\n", "bad.ovn"));
    ASSERT_GT(Doc()->source.frames, 0);
    View()->OnChar(VK_SPACE, 1, 0);
    EXPECT_EQ(View()->renderThread, nullptr);
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->renderThread, nullptr);
    EXPECT_EQ(View()->playing, 0);
    ASSERT_TRUE(OpenScene(scene, "good2.ovn"));
    Command(ID_AUDIO_PLAY);
    EXPECT_EQ(View()->playing, 1);
    Command(ID_AUDIO_PAUSE);
}

// The level keys set a source's gain on the GUI thread while the render thread reads it; they
// stop 200 dB above the reference, where a scene's levels stop, and the output stays finite.
TEST_F(DesktopPlaybackTest, LevelKeysWhilePlaying)
{
    WriteFloatWav(Path("a.wav"), 44100, 1, TestSignal(44100, 9));
    ASSERT_TRUE(OpenScene("[source]\nposition=none\nloop=on\naudio=" + Path("a.wav") + "\nlevel=70 auto\n[noise]\n"
                          "position=none\nloop=on\naudio=" + Path("a.wav") + "\nlevel=60 auto\n"));
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    Command(ID_AUDIO_PLAY);
    ASSERT_TRUE(WaitForCapture(2000));
    for (int i = 0; i < 300; ++i)
        View()->OnKeyDown(VK_UP, 1, 0);
    const std::size_t loud = CapturedFrames();
    ASSERT_TRUE(WaitForCapture(loud + 2000));
    for (int i = 0; i < 10; ++i)
        View()->OnKeyDown(VK_DOWN, 1, 0);
    Command(ID_AUDIO_PAUSE);
    EXPECT_EQ(Doc()->source.level, 190.0f);
    EXPECT_EQ(Doc()->noiseSources.at(0)->level, 190.0f);
    CCaptureList::Reader take(Doc()->captureList);
    std::vector<float> captured(2 * static_cast<std::size_t>(take.Frames()));
    ASSERT_TRUE(take.Read(captured.data(), take.Frames()));
    for (std::size_t i = 0; i < captured.size(); ++i)
        ASSERT_TRUE(std::isfinite(captured[i])) << i;
}

TEST_F(DesktopPlaybackTest, ALiveSourcesRingIsEmptiedFromTheReadersSide)
{
    ASSERT_TRUE(OpenScene("[source]\nposition=none\naudio=capture\n"));
    CAudioSource& source = Doc()->source;
    ASSERT_TRUE(source.live);
    // The capture thread starts with the first sample (on the render thread) and keeps running
    // across Pause; it is looked at only once the render thread has been joined. A captured
    // block shows that the render thread has taken samples.
    ASSERT_TRUE(Doc()->OnCmdMsg(ID_AUDIO_CAPTURE, CmdCode::Command, nullptr));
    Command(ID_AUDIO_PLAY);
    ASSERT_TRUE(WaitForCapture(1));
    Command(ID_AUDIO_PAUSE);
    ASSERT_TRUE(source.captureThread.joinable());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Command(ID_AUDIO_PLAY);
    Command(ID_AUDIO_PAUSE);
    ASSERT_TRUE(source.captureThread.joinable());
}
} // namespace
} // namespace desktoptest
