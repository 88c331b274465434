/*
 * Drives another program's windows over an Xlib connection of its own, opened in the constructor
 * and closed in the destructor. Windows are found by walking the root's children and reading their
 * titles. Pointer and key input is synthesized with XTest, and each input method ends with Sync,
 * so the server has handled the events before the caller looks at the result. PressKeysym holds
 * modifiers around one key press, adds Shift for characters on a key's shifted level, and pauses
 * after each key.
 */
#include "tests/gui/support/CXSession.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>

namespace
{
// Empty when the window has no name or the request fails; nitems bytes of the property are copied
// before the Xlib buffer is freed.
std::string TitleOf(Display* display, Window window)
{
    XTextProperty property;
    std::string title;
    if (XGetWMName(display, window, &property) && property.value)
    {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// The other program's windows come and go while they are looked at: a window that is gone by the
// time it is asked about is no failure of the test.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Any name other than "Alt" or "Shift" gives left Control.
unsigned long ModifierKeysym(const std::string& name)
{
    if (name == "Alt")
        return XK_Alt_L;
    if (name == "Shift")
        return XK_Shift_L;
    return XK_Control_L;
}
}

CXSession::CXSession() : display(XOpenDisplay(nullptr))
{
    // Xlib keeps one error handler for the whole process, not one per connection.
    XSetErrorHandler(IgnoreErrors);
}

CXSession::~CXSession()
{
    if (display)
        XCloseDisplay(display);
}

std::vector<std::pair<XWindowId, std::string>> CXSession::TopLevelWindows()
{
    std::vector<std::pair<XWindowId, std::string>> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query gives an empty list.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        // Unmapped or unviewable windows are passed over, and so is a window that is gone by now,
        // because the attribute request fails.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        std::string title = TitleOf(display, children[i]);
        if (!title.empty())
            found.emplace_back(children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

XWindowId CXSession::FindWindow(const std::string& title)
{
    // The title must match in full. XQueryTree lists children from bottom to top, so the first
    // match is the lowest in stacking order.
    for (const auto& [window, name] : TopLevelWindows())
        if (name == title)
            return window;
    return 0;
}

CRect CXSession::WindowRect(XWindowId window)
{
    XWindowAttributes attributes{};
    // The width and height leave out the border, and the origin is the window's top-left corner
    // translated into root coordinates.
    XGetWindowAttributes(display, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    // CRect gets left, top, right and bottom, the last two one past the window's last pixel.
    return CRect(x, y, x + attributes.width, y + attributes.height);
}

void CXSession::Focus(XWindowId window)
{
    // Sync makes the focus change take effect before any key events that follow.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    Sync();
}

void CXSession::MoveTo(int x, int y)
{
    // Screen -1 means the pointer moves on the current screen.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    Sync();
}

void CXSession::Click(int x, int y)
{
    MoveTo(x, y);
    // Button 1 is pressed and released at the same spot once the move has been handled.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    Sync();
}

void CXSession::PressKeysym(unsigned long keysym, const std::vector<std::string>& modifiers)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // A copy, so that Shift can be added without changing the caller's list.
    std::vector<std::string> held = modifiers;
    // A character on the shifted level of its key.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym)
        held.push_back("Shift");
    // Modifiers go down in list order and come up in reverse, as held keys are let go.
    for (const std::string& modifier : held)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, ModifierKeysym(modifier)), True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, ModifierKeysym(*modifier)), False, CurrentTime);
    Sync();
    // Each key its own moment, as typed: toolkits drop repeats that arrive in one burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void CXSession::Key(const std::string& name, const std::vector<std::string>& modifiers)
{
    PressKeysym(XStringToKeysym(name.c_str()), modifiers);
}

void CXSession::Type(const std::string& text)
{
    // Each character takes at least 30 ms, so a 100-character text takes three seconds or more.
    for (const char c : text)
    {
        // Latin-1 characters are their own keysyms.
        PressKeysym(static_cast<unsigned char>(c), {});
    }
}

void CXSession::Sync()
{
    XSync(display, False);
}

bool CXSession::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    // The deadline is checked only after a failed poll, so ready is called at least once, even
    // with a zero timeout, and a condition that is already true returns at once without sleeping.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
