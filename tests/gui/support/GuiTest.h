#pragma once
#include "platform/window/WindowTypes.h"
#include "tests/gui/support/CScreenShot.h"

#include <ostream>
#include <string>

class CWinApp;
class CWnd;
class wxString;
class wxWindow;

// Readable wx strings in test failures.
void PrintTo(const wxString& text, std::ostream* out);

// GUI tests need a display (Xvfb under scripts/test); without one they skip.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (!HasDisplay())                                                                                                 \
    GTEST_SKIP() << "no display (DISPLAY is not set)"

bool HasDisplay();
// Pixel checks read Xvfb's screen file; elsewhere they are skipped.
bool CanGrabScreen();

// Runs the application object on wx, as the programs' main does; its exit status.
int RunOnDisplay(CWinApp& app);

// The screen as the X server has it once every request sent so far is done, with the pointer
// moved to the bottom right corner.
CScreenShot GrabScreen();
// Keeps a picture for people to look at: <build>/tests/screenshots/<name>.png.
void SaveScreenShot(const CScreenShot& shot, const std::string& name);

// The wx window behind a layer window, and its client area in screen pixels.
wxWindow* WxWindowOf(const CWnd* wnd);
CRect ClientOnScreen(const wxWindow* window);

// A temporary folder for XDG_CONFIG_HOME and XDG_DATA_HOME while it lives (profile settings,
// recent files, shell registration).
class CTemporaryHome
{
public:
    CTemporaryHome();
    ~CTemporaryHome();
    CTemporaryHome(const CTemporaryHome&) = delete;
    CTemporaryHome& operator=(const CTemporaryHome&) = delete;

    std::string path;
};
