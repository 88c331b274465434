/*
 * Finds a supported head tracker among the HID devices when constructed, and on Start opens it
 * without blocking and polls it from a 100 ms timer. Each tick reads at most one report and turns
 * it into azimuth and elevation in degrees, less the stored offsets. It sends whole degrees to the
 * target. All state is static, so the instance methods and the static timer callback share it. The
 * order is construct (init, enumerate), Start, Stop, then destruction (Stop, then exit).
 */
#include "audio/CHeadTracker.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cwchar>

// Every HID call goes through this table, so replacing its entries redirects the tracker without
// touching the code below.
CHeadTracker::HidFunctions CHeadTracker::hid = {hid_init, hid_enumerate, hid_free_enumeration, hid_open_path,
                                                hid_set_nonblocking, hid_read_timeout, hid_close, hid_exit};

std::string CHeadTracker::devicePath;
int CHeadTracker::trackerType = TRACKER_NONE;
std::atomic<bool> CHeadTracker::found{false};
CMessageTarget* CHeadTracker::targetWindow = nullptr;
hid_device* CHeadTracker::device = nullptr;
UINT_PTR CHeadTracker::timerId = 0;
double CHeadTracker::azimuth = 0.0;
double CHeadTracker::elevation = 0.0;
double CHeadTracker::azimuthOffset = 0.0;
double CHeadTracker::elevationOffset = 0.0;

namespace
{
struct KnownTracker
{
    const wchar_t* product;
    int type;
};

// Product strings compare exactly, letter case included, over the whole string.
constexpr KnownTracker knownTrackers[] = {
    {L"Cinemizer Headtracker", TRACKER_CINEMIZER},
    {L"EDTracker EDTracker2", TRACKER_EDTRACKER},
    {L"EDTracker Pro", TRACKER_EDTRACKER},
};

double Int16(const unsigned char* bytes)
{
    // Little-endian signed 16 bits: bytes 0x00 0x80 give 0x8000, read as -32768.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Truncated toward zero; a value outside int (only from absurd offsets) saturates rather than
// overflowing the conversion.
int WholeDegrees(double degrees)
{
    // NaN fails every comparison, so it lands here and is told apart by NaN != NaN, giving 0.
    if (!(degrees > INT_MIN))
        return degrees != degrees ? 0 : INT_MIN;
    if (!(degrees < INT_MAX))
        return INT_MAX;
    return static_cast<int>(degrees);
}
}

CHeadTracker::CHeadTracker()
{
    // Resets every static, so each new instance starts from nothing found.
    devicePath.clear();
    trackerType = TRACKER_NONE;
    found = false;
    targetWindow = nullptr;
    device = nullptr;
    timerId = 0;
    azimuth = elevation = 0.0;
    azimuthOffset = elevationOffset = 0.0;

    hid.init();
    hid_device_info* devices = hid.enumerate(0, 0);
    // No break: when several known trackers are attached, the last one in enumeration order is
    // kept.
    for (hid_device_info* info = devices; info; info = info->next)
    {
        // wcscmp and the std::string assignment both need non-null pointers.
        if (!info->product_string || !info->path)
            continue;
        for (const KnownTracker& known : knownTrackers)
            if (std::wcscmp(info->product_string, known.product) == 0)
            {
                devicePath = info->path;
                trackerType = known.type;
                found = true;
            }
    }
    // devicePath holds its own copy, so the list can be freed here.
    hid.free_enumeration(devices);
}

CHeadTracker::~CHeadTracker()
{
    Stop();
    hid.exit();
}

bool CHeadTracker::Start(CMessageTarget* target)
{
    // A second Start without Stop would leak the open device and its timer.
    if (device)
        Stop();
    targetWindow = target;
    device = hid.open_path(devicePath.c_str());
    if (!device)
    {
        // A tracker that cannot be opened is reported as not found from now on.
        found = false;
        return false;
    }
    // With the zero read timeout in TimerProc, a tick never waits for a report.
    hid.set_nonblocking(device, 1);
    timerId = SetTimer(nullptr, 1, 100, TimerProc);
    return found.load();
}

void CHeadTracker::Stop()
{
    if (timerId)
        KillTimer(nullptr, timerId);
    timerId = 0;
    // Both handles are reset, so a second Stop does nothing and Start can reopen.
    if (device)
        hid.close(device);
    device = nullptr;
}

void CHeadTracker::TimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (!device)
        return;
    unsigned char report[256] = {};
    // Nothing waiting (0) or an error leaves the last angles in place.
    if (hid.read_timeout(device, report, sizeof report, 0) <= 0)
        return;

    double az, el;
    if (trackerType == TRACKER_CINEMIZER)
    {
        // Bytes 18 to 25 hold four 16-bit values scaled to [-1, 1), taken as the quaternion w, x,
        // y, z.
        double w = Int16(report + 18) / 32768.0;
        double x = Int16(report + 20) / 32768.0;
        double y = Int16(report + 22) / 32768.0;
        double z = Int16(report + 24) / 32768.0;
        // Yaw of the quaternion, negated, in degrees: for w = 1 and x = y = z = 0 it gives
        // atan2(0, 1) = 0.
        az = -std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z)) * 180.0 / M_PI;
        // A report that is no unit quaternion would take asin out of its domain.
        double sine = std::fmax(-1.0, std::fmin(1.0, 2.0 * (w * y - x * z)));
        el = -std::asin(sine) * 180.0 / M_PI;
    }
    else if (trackerType == TRACKER_EDTRACKER)
    {
        // Bytes 1 to 4 hold two 16-bit angles; 32767 is 180 degrees, so 16384 is about 90.0.
        az = Int16(report + 1) * 180.0 / 32767.0;
        el = Int16(report + 3) * 180.0 / 32767.0;
    }
    else
        return;

    az -= azimuthOffset;
    el -= elevationOffset;
    // Offsets can push elevation past a pole, and this folds it back: el 100 becomes 80 and az
    // gains 180.
    if (el > 90.0)
    {
        el = 180.0 - el;
        az += 180.0;
    }
    if (el < -90.0)
    {
        el = -180.0 - el;
        az += 180.0;
    }
    // One wrap each way: az 170 + 180 = 350 becomes -10.
    if (az > 180.0)
        az -= 360.0;
    if (az < -180.0)
        az += 360.0;
    azimuth = az;
    elevation = el;

    // Azimuth is sign-extended through LPARAM into WPARAM, so the receiver gets a negative value
    // back when it casts to a signed type.
    if (targetWindow)
        targetWindow->SendMessage(WM_TRACKER_ANGLES, static_cast<WPARAM>(static_cast<LPARAM>(WholeDegrees(az))),
                                  static_cast<LPARAM>(WholeDegrees(el)));
}
