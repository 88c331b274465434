/*
 * Tests CHeadTracker against a scripted hidapi. The fixture swaps the tracker's static function
 * table for lambdas that enumerate plugged devices, hand out a fake handle and dequeue one
 * recorded report per read, then restores the table. Constructing a tracker enumerates devices,
 * and Start opens the chosen path and makes it nonblocking. Each timer call decodes one report
 * into the static azimuth and elevation, applies the offsets and delivers WM_TRACKER_ANGLES to a
 * Listener. The cases cover decoding and folding, empty reads, device choice, failed opens, the
 * timer on a headless loop and teardown.
 */
#include "audio/CHeadTracker.h"
#include "platform/window/CHeadlessLoop.h"

#include <cstring>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Recorded HID devices and reports behind the tracker's hidapi seam.
struct FakeHid
{
    std::vector<std::string> paths;
    std::vector<std::wstring> products;
    std::vector<hid_device_info> infos;
    std::deque<std::vector<unsigned char>> reports;
    int readResult = 0; // returned when no report is queued
    std::string openedPath;
    bool openFails = false;
    // Stays -1 until the tracker sets a mode.
    int nonblocking = -1;
    int inits = 0, exits = 0, closes = 0, frees = 0;
    int handle = 0;
};
// The replacement lambdas capture nothing, so they reach the current fixture's state through this
// pointer. It is null outside a fixture.
FakeHid* fake = nullptr;

class TrackerTest : public testing::Test
{
protected:
    // The original table is saved before the fake one is installed, so the destructor can put it
    // back. The lambdas are given in the field order of CHeadTracker::HidFunctions.
    TrackerTest()
    {
        fake = &hidState;
        saved = CHeadTracker::hid;
        CHeadTracker::hid = {
            [] { return ++fake->inits, 0; },
            [](unsigned short vendor, unsigned short product) -> hid_device_info* {
                // Zero vendor and product ask hidapi for every device.
                EXPECT_EQ(vendor, 0);
                EXPECT_EQ(product, 0);
                // The list is rebuilt on every call, and its nodes point into the strings held in
                // paths and products, which must outlive it.
                fake->infos.assign(fake->paths.size(), hid_device_info{});
                for (size_t i = 0; i < fake->paths.size(); ++i)
                {
                    fake->infos[i].path = fake->paths[i].data();
                    fake->infos[i].product_string = fake->products[i].data();
                    fake->infos[i].next = i + 1 < fake->paths.size() ? &fake->infos[i + 1] : nullptr;
                }
                // An empty list is returned as null, as hidapi does when nothing matches.
                return fake->infos.empty() ? nullptr : fake->infos.data();
            },
            [](hid_device_info*) { ++fake->frees; },
            [](const char* path) -> hid_device* {
                fake->openedPath = path;
                // The handle's address is only a token; the read lambda checks that it comes back
                // unchanged.
                return fake->openFails ? nullptr : reinterpret_cast<hid_device*>(&fake->handle);
            },
            [](hid_device*, int nonblocking) { return fake->nonblocking = nonblocking, 0; },
            [](hid_device* device, unsigned char* data, size_t length, int milliseconds) -> int {
                EXPECT_EQ(device, reinterpret_cast<hid_device*>(&fake->handle));
                // The tracker must read into a 256-byte buffer that is cleared before each read,
                // with a zero timeout.
                EXPECT_EQ(length, 256u);
                EXPECT_EQ(milliseconds, 0);
                for (size_t i = 0; i < length; ++i)
                    EXPECT_EQ(data[i], 0) << "buffer not zeroed";
                // Each read consumes at most one queued report. With none queued it returns
                // readResult, which tests set to 0 or -1.
                if (fake->reports.empty())
                    return fake->readResult;
                std::vector<unsigned char> report = fake->reports.front();
                fake->reports.pop_front();
                std::memcpy(data, report.data(), report.size());
                return static_cast<int>(report.size());
            },
            [](hid_device*) { ++fake->closes; },
            [] { return ++fake->exits, 0; },
        };
    }
    ~TrackerTest() override
    {
        // Restoring the table lets tests outside the fixture, such as the real-enumeration one,
        // use real hidapi.
        CHeadTracker::hid = saved;
        fake = nullptr;
    }
    void Plug(const std::string& path, const std::wstring& product)
    {
        hidState.paths.push_back(path);
        hidState.products.push_back(product);
    }

    FakeHid hidState;
    CHeadTracker::HidFunctions saved;
};

// Receives the tracker's messages.
class Listener : public CMessageTarget
{
public:
    // wParam and lParam carry azimuth and elevation in whole degrees.
    Listener() { MapMessage(WM_TRACKER_ANGLES, &Listener::OnTrackerAngles); }
    LRESULT OnTrackerAngles(WPARAM az, LPARAM el)
    {
        angles.emplace_back(static_cast<int>(az), static_cast<int>(el));
        // Lets a test react to each message, for example by quitting the loop.
        if (onAngles)
            onAngles();
        return 0;
    }
    std::vector<std::pair<int, int>> angles;
    std::function<void()> onAngles;
};

// Builds a 32-byte report with w, x, y and z stored as little-endian 16-bit values in bytes 18 to
// 25. All other bytes are zero.
std::vector<unsigned char> Cinemizer(int w, int x, int y, int z)
{
    std::vector<unsigned char> report(32, 0);
    int values[4] = {w, x, y, z};
    for (int i = 0; i < 4; ++i)
    {
        report[18 + 2 * i] = static_cast<unsigned char>(values[i] & 0xFF);
        report[19 + 2 * i] = static_cast<unsigned char>((values[i] >> 8) & 0xFF);
    }
    return report;
}

// Builds a 9-byte report with a little-endian azimuth in bytes 1-2 and elevation in bytes 3-4. For
// example, -32767 is written as 0x01, 0x80.
std::vector<unsigned char> EdTracker(int azimuth, int elevation)
{
    std::vector<unsigned char> report(9, 0);
    report[1] = static_cast<unsigned char>(azimuth & 0xFF);
    report[2] = static_cast<unsigned char>((azimuth >> 8) & 0xFF);
    report[3] = static_cast<unsigned char>(elevation & 0xFF);
    report[4] = static_cast<unsigned char>((elevation >> 8) & 0xFF);
    return report;
}

TEST_F(TrackerTest, DecodesFoldsAndWrapsTheRecordedReports)
{
    struct Case
    {
        const char* what;
        const wchar_t* product;
        std::vector<unsigned char> report;
        double azimuthOffset, elevationOffset;
        double azimuth, elevation; // stored, degrees
        int sentAzimuth, sentElevation;
    };
    // The raw EDTracker azimuth scales by 180/32767, so 16384 gives 90.002747, and the stored
    // angles subtract the offsets. An elevation past 90 folds back and turns the azimuth by 180.
    // Offsets of -30 and -100 give an elevation of 100, stored as 80, and an azimuth of 30 + 180 =
    // 210, wrapped to -150. In 'wraps once', 180 + 100 = 280 wraps to -80.
    const Case cases[] = {
        {"level quaternion", L"Cinemizer Headtracker", Cinemizer(32767, 0, 0, 0), 0, 0, 0.0, 0.0, 0, 0},
        // Turned about z and about y (values from python3): the azimuth is minus the yaw, the
        // elevation minus the pitch, each truncated toward zero when sent.
        {"yaw 90", L"Cinemizer Headtracker", Cinemizer(23170, 0, 0, 23170), 0, 0, -89.997651, 0.0, -89, 0},
        {"pitch just under 30", L"Cinemizer Headtracker", Cinemizer(31651, 0, 8481, 0), 0, 0, 0.0, -29.999590, 0, -29},
        {"azimuth 16384", L"EDTracker EDTracker2", EdTracker(16384, 0), 0, 0, 90.002747, 0.0, 90, 0},
        {"azimuth -32767", L"EDTracker Pro", EdTracker(-32767, 0), 0, 0, -180.0, 0.0, -180, 0},
        {"elevation 100 folds", L"EDTracker Pro", EdTracker(0, 0), -30, -100, -150.0, 80.0, -150, 80},
        {"elevation -100 folds", L"EDTracker Pro", EdTracker(0, 0), 0, 100, 180.0, -80.0, 180, -80},
        {"-179.9 truncates", L"EDTracker Pro", EdTracker(0, 0), 179.9, 0, -179.9, 0.0, -179, 0},
        {"179.9 truncates", L"EDTracker Pro", EdTracker(0, 0), -179.9, 0, 179.9, 0.0, 179, 0},
        {"wraps once", L"EDTracker Pro", EdTracker(32767, 0), -100, 0, -80.0, 0.0, -80, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh FakeHid and tracker for each case, so enumeration sees only this case's device.
        hidState = FakeHid();
        Plug("/dev/hidraw0", c.product);
        CHeadTracker tracker;
        // The offsets are static members, so each case sets both before its tick.
        CHeadTracker::azimuthOffset = c.azimuthOffset;
        CHeadTracker::elevationOffset = c.elevationOffset;
        Listener listener;
        ASSERT_TRUE(tracker.Start(&listener)) << c.what;
        hidState.reports.push_back(c.report);
        // Calls the timer procedure directly, without a message loop, to read one report.
        CHeadTracker::TimerProc(nullptr, WM_TIMER, CHeadTracker::timerId, 0);
        EXPECT_NEAR(CHeadTracker::azimuth, c.azimuth, 1e-5) << c.what;
        EXPECT_NEAR(CHeadTracker::elevation, c.elevation, 1e-5) << c.what;
        ASSERT_EQ(listener.angles.size(), 1u) << c.what;
        EXPECT_EQ(listener.angles[0], std::make_pair(c.sentAzimuth, c.sentElevation)) << c.what;
    }
}

TEST_F(TrackerTest, NothingReadLeavesTheAnglesAndSendsNothing)
{
    Plug("/dev/hidraw3", L"EDTracker Pro");
    CHeadTracker tracker;
    Listener listener;
    tracker.Start(&listener);
    hidState.reports.push_back(EdTracker(16384, 0));
    // The first tick sets azimuth to 90.002747 and sends one message. The next two ticks read
    // nothing.
    CHeadTracker::TimerProc(nullptr, WM_TIMER, 1, 0);
    for (int result : {0, -1})
    {
        hidState.readResult = result;
        CHeadTracker::TimerProc(nullptr, WM_TIMER, 1, 0);
    }
    EXPECT_EQ(listener.angles.size(), 1u);
    EXPECT_NEAR(CHeadTracker::azimuth, 90.002747, 1e-5);
    tracker.Stop();
    hidState.reports.push_back(EdTracker(0, 0));
    CHeadTracker::TimerProc(nullptr, WM_TIMER, 1, 0); // no device: returns
    EXPECT_EQ(listener.angles.size(), 1u);
    // The report stays queued, so no read happened after Stop.
    EXPECT_EQ(hidState.reports.size(), 1u);
}

TEST_F(TrackerTest, TheLastKnownTrackerEnumeratedWinsAndCaseMatters)
{
    Plug("/dev/hidraw0", L"EDTracker EDTracker2");
    Plug("/dev/hidraw1", L"Cinemizer Headtracker");
    Plug("/dev/hidraw2", L"cinemizer headtracker");
    Plug("/dev/hidraw3", L"EDTracker Pro ");
    Plug("/dev/hidraw4", L"Keyboard");
    CHeadTracker tracker;
    // Only hidraw0 and hidraw1 match a known name exactly, since lowercase and a trailing space
    // fail. The later of the two, hidraw1, is chosen.
    EXPECT_TRUE(CHeadTracker::found);
    EXPECT_EQ(CHeadTracker::devicePath, "/dev/hidraw1");
    EXPECT_EQ(CHeadTracker::trackerType, TRACKER_CINEMIZER);
    // Enumeration ran once in the constructor, and its list was freed once.
    EXPECT_EQ(hidState.inits, 1);
    EXPECT_EQ(hidState.frees, 1);
}

TEST_F(TrackerTest, NoKnownTrackerMeansNotFoundAndStartFails)
{
    Plug("/dev/hidraw0", L"EDTRACKER PRO");
    CHeadTracker tracker;
    EXPECT_FALSE(CHeadTracker::found);
    EXPECT_EQ(CHeadTracker::devicePath, "");
    EXPECT_EQ(CHeadTracker::trackerType, TRACKER_NONE);
    hidState.openFails = true;
    // Start fails without trying to open any path.
    EXPECT_FALSE(tracker.Start(nullptr));
    EXPECT_EQ(hidState.openedPath, "");
}

TEST_F(TrackerTest, ATrackerThatCannotBeOpenedIsNoLongerFound)
{
    Plug("/dev/hidraw0", L"EDTracker Pro");
    CHeadTracker tracker;
    hidState.openFails = true;
    // The open is attempted on the enumerated path, and its failure clears found.
    EXPECT_FALSE(tracker.Start(nullptr));
    EXPECT_FALSE(CHeadTracker::found);
    EXPECT_EQ(hidState.openedPath, "/dev/hidraw0");
    EXPECT_EQ(CHeadTracker::device, nullptr);
}

TEST_F(TrackerTest, TheTimerReadsOneReportPerTickOnTheGuiLoopAndStopEndsIt)
{
    CHeadlessLoop loop;
    Plug("/dev/hidraw0", L"EDTracker Pro");
    Listener listener;
    {
        CHeadTracker tracker;
        ASSERT_TRUE(tracker.Start(&listener));
        // Start switches the device to nonblocking reads and registers a timer with a nonzero id.
        EXPECT_EQ(hidState.nonblocking, 1);
        EXPECT_NE(CHeadTracker::timerId, 0u);
        // Reports queue faster than the ticks: one is consumed per tick.
        for (int value : {0, 16384, -32767})
            hidState.reports.push_back(EdTracker(value, 0));
        // Quitting after two messages leaves the -32767 report queued until after the restart.
        listener.onAngles = [&] {
            if (listener.angles.size() == 2)
                loop.Quit(0);
        };
        loop.Run();
        listener.onAngles = nullptr;
        EXPECT_EQ(listener.angles, (std::vector<std::pair<int, int>>{{0, 0}, {90, 0}}));

        // Offsets survive Stop and Start.
        CHeadTracker::azimuthOffset = 10;
        tracker.Stop();
        EXPECT_EQ(CHeadTracker::device, nullptr);
        EXPECT_EQ(CHeadTracker::timerId, 0u);
        EXPECT_EQ(hidState.closes, 1);
        ASSERT_TRUE(tracker.Start(&listener));
        EXPECT_EQ(CHeadTracker::azimuthOffset, 10);
        // Reads the leftover -32767 report: -180 - 10 = -190, wrapped to 170.
        CHeadTracker::TimerProc(nullptr, WM_TIMER, 1, 0);
        EXPECT_EQ(listener.angles.back(), std::make_pair(170, 0));
    }
    // Destruction stops the timer, closes the device and shuts hidapi down.
    EXPECT_EQ(hidState.closes, 2);
    EXPECT_EQ(hidState.exits, 1);
    EXPECT_EQ(CHeadTracker::device, nullptr);
}

// Uses real hidapi, since no fixture installs the fake table, and expects no known tracker to be
// attached where the tests run.
TEST(HeadTrackerEnumeration, RealEnumerationFindsNoneHere)
{
    CHeadTracker tracker;
    EXPECT_FALSE(CHeadTracker::found);
    EXPECT_EQ(CHeadTracker::devicePath, "");
    EXPECT_FALSE(tracker.Start(nullptr));
}
}
