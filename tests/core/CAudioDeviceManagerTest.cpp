#include "audio/CAudioDeviceManager.h"

#include "platform/CMemoryAudioEndpoint.h"
#include "platform/CMemoryEndpointEnumerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {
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
        machine = std::make_shared<CMemoryEndpointEnumerator>();
        machine->render = {Endpoint(eRender, L"Speakers", 48000), Endpoint(eRender, L"Headphones", 44100)};
        machine->capture = {Endpoint(eCapture, L"Microphone", 16000)};
        machine->defaultRender = Endpoint(eRender, L"Default out", 96000);
        machine->defaultCapture = Endpoint(eCapture, L"Default in", 8000);
        SetAudioEndpointEnumerator(machine);
    }
    void TearDown() override { SetAudioEndpointEnumerator(nullptr); }

    std::shared_ptr<CMemoryEndpointEnumerator> machine;
};

TEST_F(DeviceManagerTest, NamesByIndexWithTheDefaultOutsideTheList)
{
    CAudioDeviceManager devices;
    EXPECT_EQ(devices.devicePeriod, 0.01);
    char name[256] = "untouched";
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
    EXPECT_EQ(devices.renderFormat.bitsPerSample, 32);
    // Beyond the list: the default as it is now, not as it was at Initialize.
    machine->defaultRender = Endpoint(eRender, L"New default", 22050);
    ASSERT_EQ(devices.SelectRenderDevice(5), S_OK);
    EXPECT_EQ(devices.selectedRender, machine->defaultRender);
    EXPECT_EQ(devices.renderFormat.sampleRate, 22050u);
    // No default to fall back on: nothing selected, a stream then fails to start.
    machine->defaultRender = nullptr;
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
    EXPECT_EQ(devices.Initialize(), E_NOTFOUND);
}

TEST(WideToAnsi, FitsReplacesOrEmpties)
{
    char out[256];
    EXPECT_TRUE(WideToAnsi(L"Line out (USB)", out));
    EXPECT_STREQ(out, "Line out (USB)");
    // The tests run in the C locale: characters beyond ASCII have no narrow form there.
    EXPECT_FALSE(WideToAnsi(L"Caf\u00e9 \u266b", out));
    EXPECT_STREQ(out, "Caf? ?");
    std::memset(out, 'x', sizeof out);
    EXPECT_TRUE(WideToAnsi(std::wstring(255, L'a').c_str(), out));
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_TRUE(WideToAnsi(std::wstring(256, L'a').c_str(), out));
    EXPECT_STREQ(out, "");
}

TEST_F(DeviceManagerTest, LongNamesComeBackEmpty)
{
    machine->render = {Endpoint(eRender, std::wstring(300, L'n'))};
    CAudioDeviceManager devices;
    ASSERT_EQ(devices.Initialize(), S_OK);
    char name[256] = "x";
    EXPECT_TRUE(devices.GetRenderDeviceName(0, name));
    EXPECT_STREQ(name, "");
}
} // namespace
