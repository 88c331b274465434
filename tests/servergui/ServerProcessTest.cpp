// The orvantaserver program as a real process, with a scene on its command line: in a window
// under Xvfb (its start-up message boxes confirmed with real key presses, the floor plan read
// back from the screen), and without a display.
#include "ServerGuiSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <sstream>

// The test process's own environment, which CServerProcess copies into the child's with a few
// variables left out or replaced.
extern char** environ;

using namespace servergui;

namespace {

// Pixel values compared for equality with what CScreenShot::Pixel returns: the background around
// the room, the room's inside, and a playing source's fill.
constexpr std::uint32_t kBackground = 0x800000;
constexpr std::uint32_t kRoom = 0x000000;
constexpr std::uint32_t kSource = 0xC08000;

// /proc/self/exe resolves to the running test binary, and the parent of its directory holds the
// program, so /b/tests/x gives /b/orvantaserver.
std::string ServerProgram()
{
    // The tests live in <build>/tests, the program in <build>.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orvantaserver").string();
}

// A file that cannot be opened gives "", so Stderr and Profile still work in failure messages
// before their files exist.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns true as soon as done holds, even on the first call. Returns false once a failed check
// finds the limit has passed. done runs on the caller's thread and may act as well as test, as the
// key presses below do.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program started in a home of its own: a profile that holds only the port, a scene and
// its signal beside it.
class CServerProcess
{
public:
    // The XDG config and data paths point into home, where WriteProfilePort has just put the
    // profile. Without a display the child gets no DISPLAY or WAYLAND_DISPLAY at all, so it cannot
    // reach an X or Wayland server.
    CServerProcess(const std::string& home, int port, std::vector<std::string> arguments, bool display)
        : home(home)
    {
        WriteProfilePort(home, port);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // rfind(prefix, 0) == 0 is a prefix test; dropping these entries leaves the ones
            // pushed below as the only ones of their name.
            if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
                (!display && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)))
                continue;
            env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + home + "/config");
        env.push_back("XDG_DATA_HOME=" + home + "/data");
        env.push_back("NO_AT_BRIDGE=1");
        const std::string program = ServerProgram();
        arguments.insert(arguments.begin(), program);
        // argv and envp point into the strings of arguments and env, which stay alive until
        // posix_spawn returns; each list ends with the null entry exec needs.
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error goes to home/stderr.txt, truncated at each start and read back by Stderr;
        // standard output is discarded.
        const std::string errPath = home + "/stderr.txt";
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // On a failed spawn pid stays -1, so the destructor and Running leave it alone, and the
        // tests fail through their waits.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    // Kills and reaps a child still known to run, so a failing test leaves neither a server nor a
    // zombie behind.
    ~CServerProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // SIGTERM, then the exit status (-1 when it does not end in time).
    int Terminate()
    {
        kill(pid, SIGTERM);
        int status = 0;
        // Polls rather than blocks, so a server that ignores SIGTERM fails the test after
        // WaitFor's limit instead of hanging it.
        const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended)
            return -1;
        pid = -1;
        // A signal death gives 128 plus the signal: a server killed by this SIGTERM gives 143, not
        // 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Stderr() const { return ReadText(home + "/stderr.txt"); }
    std::string Profile() const { return ReadText(home + "/config/Orvanta/OrvantaServer.ini"); }

private:
    std::string home;
    pid_t pid = -1;
};

struct TopWindow {
    Window window = 0;
    std::string name;
    CRect rect; // screen pixels
};

// The mapped top-level windows, bottom to top.
std::vector<TopWindow> TopWindows(Display* display)
{
    std::vector<TopWindow> found;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the root's children bottom to top in stacking order, which the reverse walk
    // below relies on to find the topmost box.
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        TopWindow top;
        top.window = children[i];
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            top.name = name;
            XFree(name);
        }
        // x and y are relative to the parent, here the root, so the rectangle is in screen pixels.
        top.rect = CRect(attributes.x, attributes.y, attributes.x + attributes.width, attributes.y + attributes.height);
        found.push_back(top);
    }
    // XQueryTree and XFetchName both allocate what they return, so both results are freed with
    // XFree.
    if (children != nullptr)
        XFree(children);
    return found;
}

// A key pressed and released with the pointer over the window (no window manager: the keyboard
// follows the pointer).
void PressKeyOver(Display* display, const CRect& where, KeySym key)
{
    // Screen -1 means the pointer's current screen; XSync below waits until the X server has
    // handled the events.
    XTestFakeMotionEvent(display, -1, where.left + where.Width() / 2, where.top + where.Height() / 2, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

// Each test gets a temporary home and a free port. It also gets a one-second 440 Hz mono tone made
// by sox, and a scene of a 4 by 3 by 2.5 room with the listener at (2, 1.5) and two sources at (1,
// 1.5), looping, and (3, 2).
class ServerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvserverguiXXXXXX";
        home = mkdtemp(pattern);
        port = FreePort();
        ASSERT_EQ(std::system(("sox -q -r 44100 -n -c 1 " + home + "/tone.wav synth 1 sine 440").c_str()), 0);
        scene = home + "/scene.ovn";
        std::ofstream(scene) << "[config]\nroom=4 3 2.5\n[listener]\nhrir=sphere\nposition=2 1.5 1.25\n"
                                "[source]\naudio=tone.wav\nloop=on\nposition=1 1.5 1.25\n"
                                "[source]\naudio=tone.wav\nposition=3 2 1\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::string home;
    std::string scene;
    int port = 0;
};

TEST_F(ServerProcessTest, WindowShowsTheScenePlaying)
{
    if (!CanGrabScreen())
        GTEST_SKIP() << "needs Xvfb and its screen file";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    CServerProcess server(home, port, {scene}, true);
    // An empty profile names no render device and no head model: the start shows two message
    // boxes, which Return confirms; the server answers once the document exists.
    int presses = 0;
    // Until "/" returns the online page, the topmost window titled exactly "OrvantaServer" is a
    // start-up box, and Return is pressed over it. The main window's title differs, so it is never
    // matched.
    ASSERT_TRUE(WaitFor([&] {
        if (HttpGet(port, "/") == Page("On-line"))
            return true;
        const std::vector<TopWindow> windows = TopWindows(display);
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (it->name == "OrvantaServer") {
                PressKeyOver(display, it->rect, XK_Return);
                ++presses;
                break;
            }
        return false;
    })) << server.Stderr();
    // A box slow to close may be pressed more than once, so the count is only a lower bound.
    EXPECT_GE(presses, 2);
    TopWindow frame;
    // Keeping the last match in bottom-to-top order picks the topmost window with the scene's
    // title.
    ASSERT_TRUE(WaitFor([&] {
        for (const TopWindow& w : TopWindows(display))
            if (w.name == "scene.ovn - OrvantaServer")
                frame = w;
        return frame.window != 0;
    }));
    EXPECT_EQ(HttpGet(port, "/play?select=1"), Page("Play<p>OK\n"));

    // The view is the part of the frame with the background colour around the room.
    CRect view;
    CScreenShot shot;
    const auto locate = [&] {
        shot = CScreenShot::ReadXwd(CScreenShot::XvfbScreenPath());
        // The box starts inverted so the first background pixel sets it; if none is found its
        // width stays negative.
        view = CRect(frame.rect.right, frame.rect.bottom, frame.rect.left, frame.rect.top);
        for (int y = std::max(frame.rect.top, 0); y < std::min<int>(frame.rect.bottom, shot.Height()); ++y)
            for (int x = std::max(frame.rect.left, 0); x < std::min<int>(frame.rect.right, shot.Width()); ++x)
                if (shot.Pixel(x, y) == kBackground)
                    view = CRect(std::min<int>(view.left, x), std::min<int>(view.top, y), std::max<int>(view.right, x + 1),
                                 std::max<int>(view.bottom, y + 1));
        // More than 100 pixels wide, so a few stray background-coloured pixels do not pass for the
        // view.
        return view.Width() > 100;
    };
    // Painted once the play has been drawn: the first source filled.
    const auto pixel = [&](double x, double y) {
        // Mirrors the view's mapping: the 4 m by 3 m room is fitted into the view less 10 pixels a
        // side and centred, with y flipped. Example with a view of 820 by 620: scale = min(800/4,
        // 600/3) = 200 and originX = originY = 10. The point (1.0, 1.5) then lands at px = 210, py
        // = int(620.5 - 10 - 300) = 310.
        const double scale = std::min((view.Width() - 20) / 4.0, (view.Height() - 20) / 3.0);
        const int originX = static_cast<int>((view.Width() - 4.0 * scale) * 0.5);
        const int originY = static_cast<int>((view.Height() - 3.0 * scale) * 0.5);
        const int px = static_cast<int>(originX + 0.5 + scale * x);
        const int py = static_cast<int>(view.Height() + 0.5 - originY - scale * y);
        return shot.Pixel(view.left + px, view.top + py);
    };
    // The whole screen file is read again on each poll, because the play is drawn some time after
    // its reply.
    ASSERT_TRUE(WaitFor([&] { return locate() && pixel(1.0, 1.5) == kSource; })) << server.Stderr();
    shot.Crop(frame.rect.left, frame.rect.top, frame.rect.Width(), frame.rect.Height())
        .WritePng((std::filesystem::path(ORVANTA_TEST_SCREENSHOTS) / "orvantaserver-process.png").string());
    EXPECT_EQ(pixel(0.5, 0.5), kRoom);
    EXPECT_EQ(pixel(1.0, 1.5), kSource) << "playing: filled";
    // The paused source's centre shows the room because only its outline is drawn.
    EXPECT_EQ(pixel(3.0, 2.0), kRoom) << "paused: hollow";
    EXPECT_EQ(pixel(2.0, 1.5), 0x40C040u) << "the listener";
    // /status answers in "name value" lines.
    const std::string status = HttpGet(port, "/status");
    EXPECT_NE(status.find("render_status 1\n"), std::string::npos) << status;

    // SIGTERM ends the program with status 0, and the profile has then gained a [position] section
    // beside the [settings] written at the start.
    EXPECT_EQ(server.Terminate(), 0) << server.Stderr();
    EXPECT_NE(server.Profile().find("[position]"), std::string::npos) << server.Profile();
    XCloseDisplay(display);
}

TEST_F(ServerProcessTest, HeadlessOpensTheScene)
{
    CServerProcess server(home, port, {"--headless", scene}, false);
    // The listener runs from the document's construction on; the scene is read after it.
    std::string status;
    // The HTTP listener answers before the scene is read, so the poll waits for the scene's room
    // width to show.
    ASSERT_TRUE(WaitFor([&] {
        status = HttpGet(port, "/status");
        return status.find("room_width 4\n") != std::string::npos;
    })) << status << server.Stderr();
    EXPECT_NE(status.find("hrir_filename sphere\n"), std::string::npos) << status;
    EXPECT_NE(status.find("room_width 4\n"), std::string::npos) << status;
    EXPECT_NE(status.find("listener_x 2\n"), std::string::npos) << status;
    EXPECT_EQ(HttpGet(port, "/play?select=3"), Page("Play<p>OK\n"));
    EXPECT_EQ(server.Terminate(), 0) << server.Stderr();
    // With no message boxes, the start-up warning goes to standard error with the "OrvantaServer:
    // " prefix.
    EXPECT_NE(server.Stderr().find("OrvantaServer: Audio device '' not found, using default device\n"),
              std::string::npos);
}

} // namespace
