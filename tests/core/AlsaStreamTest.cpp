#include "audio/CAudioDeviceManager.h"
#include "audio/StreamLoops.h"

#include "platform/CClockedNullEndpoint.h"
#include "platform/IAudioEndpointEnumerator.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {
struct View {
    long rendered = 0;
    long stopAfter = 0;
    double frequency = 0; // 0: a ramp of distinct values
    double rate = 44100;
};
} // namespace

int RenderCallback(void* view, float* buffer, int frames, int)
{
    auto* v = static_cast<View*>(view);
    if (v->rendered >= v->stopAfter)
        return -1;
    const int n = static_cast<int>(std::min<long>(frames, v->stopAfter - v->rendered));
    for (int i = 0; i < n; ++i, ++v->rendered) {
        const double t = static_cast<double>(v->rendered);
        const float l = v->frequency > 0 ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * v->frequency * t / v->rate))
                                         : static_cast<float>((v->rendered % 30000) + 1) / 32768.0f;
        buffer[2 * i] = l;
        buffer[2 * i + 1] = -l;
    }
    return n;
}

namespace {
// An ALSA configuration of its own with one PCM that writes what it is given into a file and
// discards it ("file" plugin on the "null" device).
class AlsaFilePcm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvanta-alsa-XXXXXX";
        dir = mkdtemp(pattern);
        raw = dir + "/out.raw";
        const std::string conf = dir + "/asound.conf";
        std::ofstream(conf) << "pcm.orvanta_file {\n"
                               "  type file\n"
                               "  slave.pcm { type null }\n"
                               "  file \"" << raw << "\"\n"
                               "  format \"raw\"\n"
                               "  hint { show on description \"Orvanta test file\" }\n"
                               "}\n"
                               "pcm.default { type null }\n"
                               "pcm.quiet { type null hint { show on description \"Quiet\" } }\n";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        snd_config_update_free_global();
        SetAudioEndpointEnumerator(nullptr);
    }
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        std::filesystem::remove_all(dir);
    }

    // Selects the file PCM by its friendly name.
    void SelectFilePcm(CAudioDeviceManager& devices)
    {
        ASSERT_EQ(devices.Initialize(), S_OK);
        char name[256];
        for (int i = 0; i < devices.renderDevices->GetCount(); ++i) {
            ASSERT_TRUE(devices.GetRenderDeviceName(i, name));
            if (std::strcmp(name, "Orvanta test file") == 0) {
                devices.SelectRenderDevice(i);
                return;
            }
        }
        FAIL() << "file PCM not listed";
    }

    std::vector<float> Written() const
    {
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> v(bytes.size() / 4);
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
        return v;
    }

    std::string dir, raw;
};

// At the device's own rate the file holds every rendered frame, in order, with the silence that
// completes the pre-filled buffer after the first block.
TEST_F(AlsaFilePcm, RenderedFramesArriveUnchanged)
{
    CAudioDeviceManager devices;
    SelectFilePcm(devices);
    ASSERT_EQ(devices.renderFormat.channels, 2);
    const double rate = devices.renderFormat.sampleRate;
    View view;
    view.stopAfter = 20000;
    ASSERT_EQ(RunRenderStream(&view, rate, &devices), S_OK);
    const std::vector<float> out = Written();
    ASSERT_GE(out.size(), 2u * 20000);
    std::size_t next = 0; // rendered frame expected next
    std::size_t silent = 0;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] == 0.0f && next == 896) {
            ++silent;
            continue;
        }
        ASSERT_LT(next, 20000u) << "frame " << i / 2;
        const float want = static_cast<float>((next % 30000) + 1) / 32768.0f;
        ASSERT_EQ(out[i], want) << "frame " << i / 2;
        ASSERT_EQ(out[i + 1], -want) << "frame " << i / 2;
        ++next;
    }
    EXPECT_EQ(next, 20000u);
    EXPECT_GT(silent, 0u);
}

// ALSA's null device returns at once instead of playing in real time: wherever it appears, as the
// default or in the list, the clocked null endpoint stands in for it.
TEST_F(AlsaFilePcm, NullDevicesBecomeClockedNullEndpoints)
{
    CAudioDeviceManager devices;
    ASSERT_EQ(devices.Initialize(), S_OK);
    EXPECT_NE(dynamic_cast<CClockedNullEndpoint*>(devices.defaultRender.get()), nullptr);
    EXPECT_NE(dynamic_cast<CClockedNullEndpoint*>(devices.defaultCapture.get()), nullptr);
    int clocked = 0;
    bool file = false;
    for (const auto& e : devices.renderDevices->endpoints) {
        clocked += dynamic_cast<CClockedNullEndpoint*>(e.get()) != nullptr;
        file = file || e->GetFriendlyName() == L"Orvanta test file";
    }
    EXPECT_EQ(clocked, 1);
    EXPECT_TRUE(file);
}

// Rendered at 44100 Hz and played at the device's 48000 Hz: the file holds the same tone.
TEST_F(AlsaFilePcm, RenderedFramesArriveConverted)
{
    CAudioDeviceManager devices;
    SelectFilePcm(devices);
    ASSERT_EQ(devices.renderFormat.sampleRate, 48000u);
    View view;
    view.stopAfter = 22050;
    view.frequency = 1000;
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &devices), S_OK);
    const std::vector<float> out = Written();
    const std::size_t frames = out.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 24000.0, 300.0);
    double in = 0, quadrature = 0;
    for (std::size_t i = 4000; i < 4000 + 4800; ++i) {
        const double w = 2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000;
        in += out[2 * i] * std::sin(w);
        quadrature += out[2 * i] * std::cos(w);
        ASSERT_EQ(out[2 * i + 1], -out[2 * i]);
    }
    EXPECT_NEAR(std::hypot(in, quadrature) / 2400, 0.5, 0.01);
}

// Without a sound card the clocked null endpoint plays in real time: a second of audio takes at
// least about a second, never less, however loaded the machine. What the loop costs in processor
// time while it sleeps between periods is a figure of bench_AudioBench (BM_ClockedNullSecond).
TEST(ClockedNullEndpoint, RendersInRealTime)
{
    CAudioDeviceManager devices;
    devices.selectedRender = std::make_shared<CClockedNullEndpoint>(eRender);
    devices.renderFormat = MakeFloatWaveFormat(CClockedNullEndpoint::kRate, CClockedNullEndpoint::kChannels);
    View view;
    view.stopAfter = 44100;
    view.frequency = 440;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunRenderStream(&view, 44100.0, &devices), S_OK);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 0.8);
    EXPECT_EQ(view.rendered, 44100);
}

// The machine's own endpoints always include a working pair, sound card or not.
TEST(ClockedNullEndpoint, TheMachineAlwaysHasEndpoints)
{
    SetAudioEndpointEnumerator(nullptr);
    CAudioDeviceManager devices;
    ASSERT_EQ(devices.Initialize(), S_OK);
    EXPECT_GE(devices.renderDevices->GetCount(), 1);
    EXPECT_GE(devices.captureDevices->GetCount(), 1);
    ASSERT_NE(devices.defaultRender, nullptr);
    ASSERT_NE(devices.defaultCapture, nullptr);
    char name[256];
    EXPECT_TRUE(devices.GetRenderDeviceName(-1, name));
    EXPECT_GT(std::strlen(name), 0u);
}
} // namespace
