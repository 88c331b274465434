// orvanta as a real process on the test display, with an empty profile, driven as a person would
// drive it (pointer and keys through XTest) and watched through the screen file and the files it
// writes: the first paint with the listener, the source and the circuit at their pixels, the
// toolbar's disabled Save, Page Up and Page Down in the facing pane, the About box and the device
// dialog through their menus, Capture, Space, Space and Save Captured Audio, and the profile
// written at exit.
#include "tests/desktop/SoxRead.h"
#include "tests/gui/support/CProgram.h"
#include "tests/gui/support/CXSession.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

namespace
{
constexpr std::uint32_t kMaroon = 0x800000;
constexpr std::uint32_t kListener = 0x40C040;
constexpr std::uint32_t kMainSource = 0x0080C0;
constexpr std::uint32_t kCircuit = 0x404040;
constexpr std::uint32_t kSaveBlue = 0x0040A0;
constexpr std::uint32_t kPlayGreen = 0x009000;

// A scratch folder of its own.
std::string ScratchFolder()
{
    std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string path = "/tmp/orvanta-process-" + std::to_string(random() % 100000000u);
    std::filesystem::create_directories(path);
    return path;
}

// The bounding box of the pixels of one colour.
CRect Find(const CScreenShot& shot, std::uint32_t rgb, const CRect& area)
{
    CRect box(area.right, area.bottom, area.left, area.top);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (shot.Pixel(x, y) == rgb)
                box = CRect(std::min<int>(box.left, x), std::min<int>(box.top, y), std::max<int>(box.right, x + 1),
                            std::max<int>(box.bottom, y + 1));
    return box;
}

int Count(const CScreenShot& shot, std::uint32_t rgb, const CRect& area)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += shot.Pixel(x, y) == rgb;
    return n;
}

CScreenShot Crop(const CScreenShot& shot, const CRect& area)
{
    return shot.Crop(area.left, area.top, area.Width(), area.Height());
}

bool Same(const CScreenShot& a, const CScreenShot& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

CScreenShot Screen()
{
    return CScreenShot::ReadXwd(CScreenShot::XvfbScreenPath());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A new top-level window other than the ones given, or 0.
XWindowId NewWindow(CXSession& x, const std::vector<XWindowId>& known)
{
    for (const auto& [window, title] : x.TopLevelWindows())
        if (std::find(known.begin(), known.end(), window) == known.end())
            return window;
    return 0;
}
}

class OrvantaProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay() || !CanGrabScreen())
            GTEST_SKIP() << "a display with Xvfb's screen file is needed (DISPLAY, ORVANTA_XVFB_FBDIR)";
        ASSERT_TRUE(x.IsOpen());
        dir = ScratchFolder();
        input = dir + "/input.wav";
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + input + "' synth 1 sine 300 sine 1234 vol 0.4").c_str()),
                  0);
        samples = desktoptest::SoxSamples(input);
        ASSERT_EQ(samples.size(), 44100u);
    }
    void TearDown() override
    {
        program.reset();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // Starts orvanta on a scene of this text with an empty profile; waits for its painted window.
    void Start(const std::string& text)
    {
        scene = dir + "/scene.ovn";
        std::ofstream(scene) << text;
        const auto started = std::chrono::steady_clock::now();
        program = std::make_unique<CProgram>(
            std::vector<std::string>{ORVANTA_PROGRAM, scene},
            std::vector<std::pair<std::string, std::string>>{{"XDG_CONFIG_HOME", dir + "/config"},
                                                             {"XDG_DATA_HOME", dir + "/data"},
                                                             {"NO_AT_BRIDGE", "1"},
                                                             {"GSETTINGS_BACKEND", "memory"}});
        ASSERT_TRUE(CXSession::WaitFor([&] { return program->Running() && (frame = x.FindWindow("scene.ovn - orvanta")) != 0; }))
            << "no window; exit status " << program->ExitStatus();
        const CRect screen(0, 0, Screen().Width(), Screen().Height());
        ASSERT_TRUE(CXSession::WaitFor([&] {
            const CScreenShot shot = Screen();
            client = Find(shot, kMaroon, screen);
            return client.Width() > 100 && Count(shot, kListener, client) > 0;
        }));
        firstPaint = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Settled: the update pass has filled the panes and toolbar (Play drawn, Save greyed; the
        // panes are filled in the same pass).
        window = x.WindowRect(frame);
        ASSERT_TRUE(CXSession::WaitFor(
            [&] {
                const CScreenShot shot = Screen();
                client = Find(shot, kMaroon, window);
                const CRect bars(window.left, window.top, window.right, client.top);
                return Count(shot, kPlayGreen, bars) > 0 && Count(shot, kSaveBlue, bars) == 0;
            }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // A menu command through its mnemonics (Alt + menu, then item). The item's key is typed once
    // the menu is seen drawn over the bars and the view (typed earlier, it would be lost); should
    // done() still not hold, the menu is closed and the command typed again.
    bool MenuCommand(const char* menu, const char* item, const std::function<bool()>& done)
    {
        const CRect under(window.left, window.top, window.right, client.bottom);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            x.Focus(frame);
            const CScreenShot closed = Crop(Screen(), under);
            x.Key(menu, {"Alt"});
            if (CXSession::WaitFor([&] { return !Same(Crop(Screen(), under), closed); }))
            {
                x.Key(item);
                if (CXSession::WaitFor(done))
                    return true;
            }
            x.Key("Escape");
        }
        return false;
    }

    // File > Exit through the menu; the exit status.
    int Exit()
    {
        EXPECT_TRUE(MenuCommand("f", "x", [&] { return !program->Running(); }));
        return program->ExitStatus();
    }

    // Whether the toolbar's Play button is drawn enabled (its green), that is, nothing plays.
    bool PlayEnabled()
    {
        return Count(Screen(), kPlayGreen, CRect(window.left, window.top, window.right, client.top)) > 0;
    }

    std::string Profile() const { return ReadFile(dir + "/config/Vezodero/orvanta.ini"); }

    CXSession x;
    std::string dir;
    std::string input;
    std::string scene;
    std::vector<float> samples;
    std::unique_ptr<CProgram> program;
    XWindowId frame = 0;
    CRect window;
    CRect client;
    double firstPaint = 0.0;
};

TEST_F(OrvantaProcess, ShowsTheSceneAndFollowsKeysAndMenus)
{
    Start("[config]\nroom=5,4,3\n[listener]\nposition=2.5,2,1.5\n[source]\nposition=2.5,3,1.5\naudio=input.wav\n"
          "circuit=horizontal\n");
    std::cout << "start-up to first paint: " << firstPaint << " s" << std::endl;
    RecordProperty("FirstPaintMilliseconds", static_cast<int>(firstPaint * 1000));
    const CScreenShot first = Screen();
    SaveScreenShot(first, "orvanta-process-first-paint");

    // The floor plan: 5 x 4 m in the client area, as the view maps it.
    const int w = client.Width();
    const int h = client.Height();
    double scale = (w - 20) / 5.0;
    if ((h - 20) < scale * 4.0)
        scale = (h - 20) / 4.0;
    const int originX = static_cast<int>((w - 5.0 * scale) * 0.5);
    const int originY = static_cast<int>((h - 4.0 * scale) * 0.5);
    const auto at = [&](double mx, double my) {
        return CPoint(client.left + static_cast<int>(originX + 0.5 + scale * mx),
                      client.top + static_cast<int>(h + 0.5 - originY - scale * my));
    };
    const CPoint listener = at(2.5, 2.0);
    const CPoint source = at(2.5, 3.0);
    EXPECT_EQ(first.Pixel(listener.x, listener.y), kListener);
    EXPECT_EQ(first.Pixel(source.x, source.y), kMainSource);
    EXPECT_EQ(first.Pixel(client.left + originX + 1, client.top + originY + 1), 0x000000u) << "the floor";
    // The dotted circle through the source, 1 m about the listener: some of its dots beside
    // the listener, left, right and below.
    const int radius = static_cast<int>(scale + 0.5);
    const int cx = client.left + static_cast<int>(originX + scale * 2.5);
    const int cy = client.top + static_cast<int>((h - originY) - scale * 2.0);
    EXPECT_GT(Count(first, kCircuit, CRect(cx - radius - 2, cy - 6, cx - radius + 3, cy + 6)), 0);
    EXPECT_GT(Count(first, kCircuit, CRect(cx + radius - 2, cy - 6, cx + radius + 3, cy + 6)), 0);
    EXPECT_GT(Count(first, kCircuit, CRect(cx - 6, cy + radius - 2, cx + 6, cy + radius + 3)), 0);
    EXPECT_EQ(Count(first, kCircuit, CRect(cx - radius / 2, cy - radius / 2, cx + radius / 2, cy + radius / 2)), 0);
    // The toolbar above the client area: Play drawn in its colour, Save greyed (disabled).
    const CRect bars(window.left, window.top, window.right, client.top);
    EXPECT_GT(Count(first, kPlayGreen, bars), 0);
    EXPECT_EQ(Count(first, kSaveBlue, bars), 0) << "Save is disabled";

    // Page Up turns the listener: the facing pane (below the client area) changes; Page Down
    // turns it back, and the pane shows what it showed at the start.
    const CRect status(window.left, client.bottom, window.right, window.bottom);
    x.Focus(frame);
    x.Click(client.left + 5, client.top + 5);
    x.Key("Prior");
    EXPECT_TRUE(CXSession::WaitFor([&] { return !Same(Crop(Screen(), status), Crop(first, status)); }));
    SaveScreenShot(Screen(), "orvanta-process-page-up");
    x.Key("Next");
    EXPECT_TRUE(CXSession::WaitFor([&] { return Same(Crop(Screen(), status), Crop(first, status)); }));

    // Help > About, through the menu's mnemonics.
    XWindowId about = 0;
    ASSERT_TRUE(MenuCommand("h", "a", [&] { return (about = x.FindWindow("About orvanta")) != 0; }));
    x.Focus(about);
    x.Key("Return");
    EXPECT_TRUE(CXSession::WaitFor([&] { return x.FindWindow("About orvanta") == 0; }));

    // Audio > Devices on a first run: no saved name names an endpoint, so both lists start
    // unselected; OK keeps the default endpoints and saves empty names.
    XWindowId devices = 0;
    ASSERT_TRUE(
        MenuCommand("a", "v", [&] { return (devices = x.FindWindow("Orvanta - Audo Device Selection")) != 0; }));
    SaveScreenShot(Screen(), "orvanta-process-devices");
    x.Focus(devices);
    x.Key("Return");
    ASSERT_TRUE(CXSession::WaitFor([&] { return x.FindWindow("Orvanta - Audo Device Selection") == 0; }));

    // File > Exit; the profile then holds the chosen devices and the placement.
    EXPECT_EQ(Exit(), 0);
    const std::string profile = Profile();
    EXPECT_NE(profile.find("capture=\nrender=\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("[position]\nmaximised=0\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("File1=" + scene + "\n"), std::string::npos) << profile;
}

// Capture, Space, Space, Save Captured Audio: the WAV's frames are the input's, bit for bit, in
// both ears (an anechoic scene whose source has no position and a fixed level).
TEST_F(OrvantaProcess, SavesWhatItPlayed)
{
    Start("[config]\nroom=5,4,3\nreflect=0,0,0\n[listener]\nposition=2.5,2,1.5\n"
          "[source]\nposition=none\nlevel=fix\nloop=on\naudio=input.wav\n");
    // Audio > Capture (its check mark is not to be seen from outside: the item's key is typed
    // once the menu is seen drawn over the view, and the view is seen again once it has closed),
    // Space, Space (Play greys while it plays), File > Save Captured Audio into a typed path.
    x.Focus(frame);
    const CScreenShot view = Crop(Screen(), client);
    x.Key("a", {"Alt"});
    ASSERT_TRUE(CXSession::WaitFor([&] { return !Same(Crop(Screen(), client), view); }))
        << "the Audio menu did not open";
    x.Key("c");
    ASSERT_TRUE(CXSession::WaitFor([&] { return Same(Crop(Screen(), client), view); }))
        << "the Audio menu did not close";
    x.Click(client.left + 5, client.top + 5);
    ASSERT_TRUE(PlayEnabled());
    x.Key("space");
    ASSERT_TRUE(CXSession::WaitFor([&] { return !PlayEnabled(); })) << "Space did not play";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x.Key("space");
    ASSERT_TRUE(CXSession::WaitFor([&] { return PlayEnabled(); })) << "Space did not pause";
    XWindowId save = 0;
    ASSERT_TRUE(MenuCommand("f", "s", [&] { return (save = NewWindow(x, {frame})) != 0; }));
    // The dialog opens in the scene's folder (the program works there once the scene is read):
    // a bare name, which no name in that folder begins like, gives the dialog nothing to
    // complete, so that a loaded machine cannot mix its completions into the typed keys.
    const std::string captured = dir + "/played.wav";
    // A busy machine may drop keys typed before the file dialog is ready: type again until the
    // dialog has taken the name and closed, given time to finish before the name is typed again.
    for (int attempt = 0; attempt < 4 && NewWindow(x, {frame}) != 0; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x.Focus(save);
        x.Key("a", {"Control"});
        x.Type("played.wav");
        x.Key("Return");
        CXSession::WaitFor([&] { return NewWindow(x, {frame}) == 0; }, std::chrono::seconds(30));
    }
    if (NewWindow(x, {frame}) != 0)
        SaveScreenShot(Screen(), "orvanta-process-save-dialog");
    ASSERT_EQ(NewWindow(x, {frame}), 0u) << "the file dialog did not take the name";
    ASSERT_TRUE(CXSession::WaitFor([&] { return desktoptest::SoxInfo(captured, "-c") == "2"; }));
    const std::vector<float> output = desktoptest::SoxSamples(captured);
    // How much plays between the two keys depends on the machine's load: some of it.
    ASSERT_GT(output.size(), 0u) << "nothing captured";
    const std::size_t frames = std::min<std::size_t>(output.size() / 2, samples.size());
    for (std::size_t i = 0; i < frames; ++i)
    {
        ASSERT_EQ(output[2 * i], samples[i]) << "left, frame " << i;
        ASSERT_EQ(output[2 * i + 1], samples[i]) << "right, frame " << i;
    }

    EXPECT_EQ(Exit(), 0);
}
