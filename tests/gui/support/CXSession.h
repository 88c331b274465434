#pragma once
#include "platform/window/WindowTypes.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using XWindowId = unsigned long;
struct _XDisplay;

// A connection of its own to the display for driving another program's windows as a user would:
// top-level windows found by title, the pointer moved and clicked and keys typed through the
// XTest extension, so the input arrives exactly like a person's.
class CXSession
{
public:
    CXSession();
    ~CXSession();
    CXSession(const CXSession&) = delete;
    CXSession& operator=(const CXSession&) = delete;

    bool IsOpen() const { return display != nullptr; }

    // Mapped top-level windows (the root's children that carry a title), with their titles.
    std::vector<std::pair<XWindowId, std::string>> TopLevelWindows();
    // The first mapped top-level window with this title, or 0.
    XWindowId FindWindow(const std::string& title);
    // Its rectangle on the screen.
    CRect WindowRect(XWindowId window);
    // Gives the window the keyboard (there is no window manager on the test display).
    void Focus(XWindowId window);

    void MoveTo(int x, int y);
    void Click(int x, int y);
    // One key by its X name ("Prior", "space", "Return", "a"), with modifiers held: "Alt",
    // "Shift", "Control".
    void Key(const std::string& name, const std::vector<std::string>& modifiers = {});
    // Types text character by character (shift where the character needs it).
    void Type(const std::string& text);
    // Every request sent has been handled by the server.
    void Sync();

    // Polls every 20 ms until ready is true or the time is over; false then.
    static bool WaitFor(const std::function<bool()>& ready,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    void PressKeysym(unsigned long keysym, const std::vector<std::string>& modifiers);

    _XDisplay* display = nullptr;
};
