/*
 * Helpers shared by the GUI tests. They check for a display and for Xvfb's screen file, run an
 * application object on wx, and grab and save screen pictures. They also find a layer window's wx
 * window and its screen rectangle, and provide a temporary XDG home that lasts as long as its
 * object.
 */
#include "tests/gui/support/GuiTest.h"

#include "platform/wx/CWxWndPeer.h"
#include "platform/wx/RunWxApplication.h"

#include <wx/string.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// gtest finds this through argument-dependent lookup; the text is printed as UTF-8 between quotes.
void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}

bool HasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

bool CanGrabScreen()
{
    // Off Xvfb, XvfbScreenPath is empty and an empty path does not exist, so this is false.
    return HasDisplay() && std::filesystem::exists(CScreenShot::XvfbScreenPath());
}

int RunOnDisplay(CWinApp& app)
{
    // The program name sits in a writable array because argv needs char pointers, and argv ends
    // with a null entry.
    char name[] = "guitest";
    char* argv[] = {name, nullptr};
    return RunWxApplication(app, 1, argv);
}

CScreenShot GrabScreen()
{
    // Xvfb draws the pointer into the picture: out of the way, in the screen's last pixel.
    Display* display = wxGetX11Display();
    // XSync waits until the warp is done, so the screen file read next already shows the pointer
    // moved.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, 0) - 1,
                 DisplayHeight(display, 0) - 1);
    XSync(display, False);
    return CScreenShot::ReadXwd(CScreenShot::XvfbScreenPath());
}

void SaveScreenShot(const CScreenShot& shot, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ORVANTA_TEST_OUTPUT_DIR) / "screenshots";
    // Creating the folder does nothing when it already exists.
    std::filesystem::create_directories(folder);
    shot.WritePng((folder / (name + ".png")).string());
}

wxWindow* WxWindowOf(const CWnd* wnd)
{
    return CWxWndPeer::WindowOf(wnd);
}

CRect ClientOnScreen(const wxWindow* window)
{
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    return CRect(origin.x, origin.y, origin.x + size.x, origin.y + size.y);
}

CTemporaryHome::CTemporaryHome()
{
    // mkdtemp replaces the X's in place and creates the folder. The environment points at its
    // config and data subfolders, which are not created here.
    char pattern[] = "/tmp/orvanta-gui-XXXXXX";
    path = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
}

CTemporaryHome::~CTemporaryHome()
{
    // The variables are removed, not set back, before the folder and everything written under it
    // are deleted.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(path);
}
