#pragma once
#include "platform/window/CMessageTarget.h"
#include "platform/window/CTimerService.h"

#include <hidapi.h>

#include <atomic>
#include <string>

// Tracker angles to the target: azimuth in wParam, elevation in lParam, whole degrees.
constexpr UINT WM_TRACKER_ANGLES = WM_APP + 1;

constexpr int TRACKER_NONE = 0;
constexpr int TRACKER_CINEMIZER = 1;
constexpr int TRACKER_EDTRACKER = 2;

// The USB head tracker: found by its HID product string, read once per 100 ms tick of a timer on
// the GUI loop, its angles sent to the target as WM_TRACKER_ANGLES. One per process: all state
// is static, and an instance carries none.
class CHeadTracker
{
public:
    // The hidapi calls the tracker makes; hidapi's own unless a test puts in recorded devices
    // and reports.
    struct HidFunctions
    {
        int (*init)();
        hid_device_info* (*enumerate)(unsigned short vendor, unsigned short product);
        void (*free_enumeration)(hid_device_info* devices);
        hid_device* (*open_path)(const char* path);
        int (*set_nonblocking)(hid_device* device, int nonblocking);
        int (*read_timeout)(hid_device* device, unsigned char* data, size_t length, int milliseconds);
        void (*close)(hid_device* device);
        int (*exit)();
    };
    static HidFunctions hid;

    CHeadTracker();
    ~CHeadTracker();
    CHeadTracker(const CHeadTracker&) = delete;
    CHeadTracker& operator=(const CHeadTracker&) = delete;

    // Opens the tracker found and starts the 100 ms timer; FALSE (and not found) when it cannot
    // be opened.
    bool Start(CMessageTarget* target);
    void Stop();
    static void TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

    static std::string devicePath;
    static int trackerType;
    // Written on the GUI thread, read also by the server's "/status" on a connection thread.
    static std::atomic<bool> found;
    static CMessageTarget* targetWindow;
    static hid_device* device;
    static UINT_PTR timerId;
    static double azimuth;
    static double elevation;
    static double azimuthOffset;
    static double elevationOffset;
};
