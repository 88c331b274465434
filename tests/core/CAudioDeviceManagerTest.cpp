/*
 * Tests for CAudioDeviceManager run against an in-memory enumerator that SetUp installs and
 * TearDown removes, so every manager built in a fixture test sees a fixed set of named endpoints,
 * each with a rate of its own. The tests check how indices map to names and selections, with
 * indices outside the list falling to the default endpoint as it is at the call. They also check
 * that selection copies the endpoint's rate into the format and that Initialize fails without a
 * default capture endpoint. Finally they check how WideToAnsi turns wide names into UTF-8 within
 * 255 bytes.
 */
#include "audio/CAudioDeviceManager.h"

#include "platform/CMemoryAudioEndpoint.h"
#include "platform/CMemoryEndpointEnumerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
// Builds a memory endpoint of the given direction and name; its rate is what selecting it later
// reports as the format's sample rate.
std::shared_ptr<CMemoryAudioEndpoint> Endpoint(EDataFlow flow, const std::wstring& name, int rate = 44100)
{
    CMemoryAudioEndpoint::Settings s;
    s.flow = flow;
    s.name = name;
    s.rate = rate;
    return std::make_shared<CMemoryAudioEndpoint>(s);
}

class DeviceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rates 48000, 44100, 16000, 96000 and 8000 all differ, so a test can tell from the
        // format's rate which endpoint was selected.
        machine = std::make_shared<CMemoryEndpointEnumerator>();
        machine->render = {Endpoint(eRender, L"Speakers", 48000), Endpoint(eRender, L"Headphones", 44100)};
        machine->capture = {Endpoint(eCapture, L"Microphone", 16000)};
        machine->defaultRender = Endpoint(eRender, L"Default out", 96000);
        machine->defaultCapture = Endpoint(eCapture, L"Default in", 8000);
        SetAudioEndpointEnumerator(machine);
    }
    // Resets the enumerator so tests outside this fixture do not see these memory endpoints.
    void TearDown() override { SetAudioEndpointEnumerator(nullptr); }

    std::shared_ptr<CMemoryEndpointEnumerator> machine;
};

TEST_F(DeviceManagerTest, NamesByIndexWithTheDefaultOutsideTheList)
{
    CAudioDeviceManager devices;
    EXPECT_EQ(devices.devicePeriod, 0.01);
    char name[256] = "untouched";
    // Before Initialize there is neither a list nor a default, so the call fails and leaves the
    // buffer as it was.
    EXPECT_FALSE(devices.GetRenderDeviceName(0, name)) << "no list, no default yet";
    EXPECT_STREQ(name, "untouched");
    ASSERT_EQ(devices.Initialize(), S_OK);
    struct Case {
        int index;
        const char* want;
    } const cases[] = {{0, "Speakers"}, {1, "Headphones"}, {-1, "Default out"}, {2, "Default out"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(devices.GetRenderDeviceName(c.index, name));
        EXPECT_STREQ(name, c.want) << c.index;
    }
#ifdef ORVANTA_DESKTOP
    ASSERT_TRUE(devices.GetCaptureDeviceName(0, name));
    EXPECT_STREQ(name, "Microphone");
    ASSERT_TRUE(devices.GetCaptureDeviceName(1, name));
    EXPECT_STREQ(name, "Default in");
#endif
#ifdef ORVANTA_SERVER
    EXPECT_EQ(devices.GetRenderDeviceCount(), 2);
    // A manager that was never initialized counts no render devices.
    EXPECT_EQ(CAudioDeviceManager().GetRenderDeviceCount(), 0);
#endif
}

TEST_F(DeviceManagerTest, SelectionTakesTheMixFormat)
{
    CAudioDeviceManager devices;
    ASSERT_EQ(devices.Initialize(), S_OK);
    ASSERT_EQ(devices.SelectRenderDevice(1), S_OK);
    EXPECT_EQ(devices.selectedRender, machine->render[1]);
    EXPECT_EQ(devices.renderFormat.sampleRate, 44100u);
    EXPECT_EQ(devices.renderFormat.channels, 2);
    // Channels and bit depth come out as 2 and 32 although the endpoint's settings give only a
    // rate.
    EXPECT_EQ(devices.renderFormat.bitsPerSample, 32);
    // Beyond the list: the default as it is now, not as it was at Initialize.
    machine->defaultRender = Endpoint(eRender, L"New default", 22050);
    ASSERT_EQ(devices.SelectRenderDevice(5), S_OK);
    EXPECT_EQ(devices.selectedRender, machine->defaultRender);
    EXPECT_EQ(devices.renderFormat.sampleRate, 22050u);
    // No default to fall back on: nothing selected, a stream then fails to start.
    machine->defaultRender = nullptr;
    // Selecting still returns S_OK with no default at all; the format's rate is then zero.
    ASSERT_EQ(devices.SelectRenderDevice(-1), S_OK);
    EXPECT_EQ(devices.selectedRender, nullptr);
    EXPECT_EQ(devices.renderFormat.sampleRate, 0u);
#ifdef ORVANTA_DESKTOP
    ASSERT_EQ(devices.SelectCaptureDevice(0), S_OK);
    EXPECT_EQ(devices.selectedCapture, machine->capture[0]);
    EXPECT_EQ(devices.captureFormat.sampleRate, 16000u);
#endif
}

TEST_F(DeviceManagerTest, InitializeFailsWithoutADefaultCaptureEndpoint)
{
    machine->defaultCapture = nullptr;
    CAudioDeviceManager devices;
    // Render endpoints exist, yet a missing default capture endpoint alone makes Initialize fail.
    EXPECT_EQ(devices.Initialize(), E_NOTFOUND);
}

// Names are UTF-8 whatever the locale (the tests run in the C locale); the limit is 255 bytes.
TEST(WideToAnsi, Utf8FitsReplacesOrEmpties)
{
    const struct {
        std::wstring text;
        std::string out;
        bool exact;
    } cases[] = {
        {L"Line out (USB)", "Line out (USB)", true},
        {L"Caf\u00e9 \u266b", "Caf\xC3\xA9 \xE2\x99\xAB", true},
        {L"Orv \u00dc \u00df \u65e5\u672c \U0001F3A7", "Orv \xC3\x9C \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA7", true},
        {std::wstring(L"a") + wchar_t(0xD800) + L"b", "a?b", false}, // a lone surrogate is no character
        {std::wstring(255, L'a'), std::string(255, 'a'), true},
        {std::wstring(256, L'a'), "", true},
        {std::wstring(85, L'\u65e5'), [] { std::string s; for (int i = 0; i < 85; ++i) s += "\xE6\x97\xA5"; return s; }(), true},
        {std::wstring(86, L'\u65e5'), "", true}, // 258 bytes
    };
    for (const auto& c : cases) {
        char out[256];
        // Filling with 'x' shows that every case writes a terminator, including names that come
        // back empty.
        std::memset(out, 'x', sizeof out);
        // exact is false only where a character could not be encoded and was replaced by '?'; a
        // name over the limit is emptied whole, not cut, and still counts as exact.
        EXPECT_EQ(WideToAnsi(c.text.c_str(), out), c.exact) << c.out;
        EXPECT_EQ(std::string(out), c.out);
    }
}

TEST_F(DeviceManagerTest, LongNamesComeBackEmpty)
{
    // 300 one-byte characters exceed the 255-byte limit, so the name comes back empty while the
    // call still succeeds.
    machine->render = {Endpoint(eRender, std::wstring(300, L'n'))};
    CAudioDeviceManager devices;
    ASSERT_EQ(devices.Initialize(), S_OK);
    char name[256] = "x";
    EXPECT_TRUE(devices.GetRenderDeviceName(0, name));
    EXPECT_STREQ(name, "");
}
} // namespace
