#include "AllocationHook.h"

#include "audio/CAudioBuffer.h"
#include "audio/CAudioDeviceManager.h"
#include "audio/CAudioSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

// The largest single allocation while tracking is on: conversions must not ask for gigabytes.
namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> largest{0};
} // namespace

void OnAllocation(std::size_t n)
{
    if (tracking.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (n > seen && !largest.compare_exchange_weak(seen, n))
            ;
    }
}

namespace {
struct LargestAllocation {
    LargestAllocation()
    {
        largest = 0;
        tracking = true;
    }
    ~LargestAllocation() { tracking = false; }
    std::size_t Bytes() const { return largest.load(); }
};

// A 32-bit float WAV file (tag 3), so samples arrive exactly as given.
std::string WriteFloatWav(const std::string& name, int rate, const std::vector<float>& left,
                          const std::vector<float>* right = nullptr)
{
    const std::string path = std::filesystem::temp_directory_path() / ("orvanta-src-" + std::to_string(getpid()) + name);
    const std::uint16_t channels = right != nullptr ? 2 : 1;
    std::vector<float> frames;
    for (std::size_t i = 0; i < left.size(); ++i) {
        frames.push_back(left[i]);
        if (right != nullptr)
            frames.push_back((*right)[i]);
    }
    const auto dataBytes = static_cast<std::uint32_t>(frames.size() * 4);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(channels);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * channels * 4);
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(frames.data()), dataBytes);
    return path;
}

struct TempWav {
    std::string path;
    ~TempWav() { std::filesystem::remove(path); }
};

// A source without samples: white noise without gain on the desktop (its [noise] sections);
// silence in the server, whose slots play only what was uploaded to them, at any gain.
TEST(CAudioSource, NewSourcePlaysNoiseOnTheDesktopAndSilenceInTheServer)
{
    CAudioSource s;
    EXPECT_LT(s.captureRing.size, 88200); // only a live source keeps a ring of 2 s
    EXPECT_EQ(s.captureChannel, 3);
    EXPECT_EQ(s.rate, 44100);
    s.gain = 100.0f;
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 20000; ++i) {
        const float v = s.NextSample();
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
#ifdef ORVANTA_DESKTOP
    EXPECT_LT(lo, -0.9f);
    EXPECT_GT(hi, 0.9f);
#else
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
#endif
    s.SetLevel(-6.0f);
    EXPECT_EQ(s.level, -6.0f);
    EXPECT_EQ(s.gain, 100.0f);
}

TEST(CAudioSource, PlaysOnceOrLoops)
{
    TempWav mono{WriteFloatWav("mono.wav", 44100, {0.25f, -0.5f, 0.75f})};
    for (int loop : {0, 1}) {
        CAudioSource s;
        ASSERT_TRUE(s.LoadFile(mono.path.c_str(), 44100));
        EXPECT_EQ(s.name, mono.path);
        EXPECT_EQ(s.frames, 3);
        EXPECT_EQ(s.right, nullptr);
        s.loop = loop;
        s.gain = 2.0f;
        std::vector<float> got;
        for (int i = 0; i < 8; ++i)
            got.push_back(s.NextSample());
        if (loop)
            EXPECT_EQ(got, (std::vector<float>{0.5f, -1, 1.5f, 0.5f, -1, 1.5f, 0.5f, -1}));
        else
            EXPECT_EQ(got, (std::vector<float>{0.5f, -1, 1.5f, 0, 0, 0, 0, 0}));
    }
}

TEST(CAudioSource, StereoPlaysTheMean)
{
    const std::vector<float> right = {0.5f, 0.25f};
    TempWav stereo{WriteFloatWav("st.wav", 44100, {0.25f, -0.75f}, &right)};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(stereo.path.c_str(), 44100));
    EXPECT_EQ(s.channels, 2);
    s.gain = 4.0f;
    EXPECT_EQ(s.NextSample(), 1.5f);
    EXPECT_EQ(s.NextSample(), -1.0f);
}

// A failed load takes the samples, frames, channels and rate back to the reader's defaults and
// nothing else: the position, level, gain, loop and no-position flag a scene gave stay.
TEST(CAudioSource, AFailedLoadEmptiesTheSamplesAndKeepsTheSceneValues)
{
    const std::vector<float> right = {0.5f, 0.25f};
    TempWav stereo{WriteFloatWav("m.wav", 44100, {0.25f, 0.5f}, &right)};
    TempWav unreachable{WriteFloatWav("r100.wav", 100, {0.25f, 0.5f})};
    for (const std::string& path : {std::string("/nonexistent/file.wav"), unreachable.path}) {
        SCOPED_TRACE(path);
        CAudioSource s;
        ASSERT_TRUE(s.LoadFile(stereo.path.c_str(), 44100));
        s.SetPosition(CPosition(1.0f, 2.0f, 3.0f));
        s.noPosition = 1;
        s.loop = 1;
        s.SetLevel(-6.0f);
        const float gain = s.gain;
        EXPECT_FALSE(s.LoadFile(path.c_str(), 44100));
        EXPECT_EQ(s.frames, 0);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.rate, 44100);
        EXPECT_EQ(s.left, nullptr);
        EXPECT_EQ(s.right, nullptr);
        EXPECT_EQ(s.name, path);
        EXPECT_EQ(s.position.y, 2.0f);
        EXPECT_EQ(s.noPosition, 1);
        EXPECT_EQ(s.loop, 1);
        EXPECT_EQ(s.level, -6.0f);
        EXPECT_EQ(s.gain, gain);
    }
}

// A 22050 Hz sine loaded at 44100 Hz: twice the frames, and sample 2k where sample k was.
TEST(CAudioSource, LoadConvertsToTheSceneRate)
{
    std::vector<float> sine(1000);
    for (int i = 0; i < 1000; ++i)
        sine[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 500.0 * i / 22050));
    TempWav file{WriteFloatWav("22k.wav", 22050, sine)};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(file.path.c_str(), 44100));
    EXPECT_EQ(s.rate, 44100);
    EXPECT_NEAR(s.frames, 2000, 4);
    for (int k = 100; k < 900; k += 7)
        ASSERT_NEAR(s.left[2 * k], sine[static_cast<std::size_t>(k)], 0.01) << k;
    EXPECT_EQ(s.playIndex, 0);
}

// An 8-bit mono WAV file of frames frames at rate (1 byte per frame).
std::string WriteByteWav(const std::string& name, int rate, int frames)
{
    const std::string path = std::filesystem::temp_directory_path() / ("orvanta-src-" + std::to_string(getpid()) + name);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + static_cast<std::uint32_t>(frames));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate));
    u16(1);
    u16(8);
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(frames));
    const std::vector<char> samples(static_cast<std::size_t>(frames), static_cast<char>(0xA0));
    out.write(samples.data(), frames);
    return path;
}

TEST(CAudioSource, LowRateFilesThatWouldGrowHugeAreUnreadable)
{
    // A 1 MB file claiming 173 Hz would become 48 minutes at 44100 Hz (1 GB of floats); one of
    // 8.5 M frames would overflow the frame count.
    for (int frames : {1000000, 8500000}) {
        TempWav file{WriteByteWav("low.wav", 173, frames)};
        CAudioSource s;
        const LargestAllocation allocation;
        EXPECT_FALSE(s.LoadFile(file.path.c_str(), 44100)) << frames;
        EXPECT_LE(allocation.Bytes(), 4u * static_cast<std::size_t>(frames) + 4096) << frames; // the file's own samples
        EXPECT_EQ(s.frames, 0);
        EXPECT_EQ(s.left, nullptr);
        EXPECT_EQ(s.name, file.path);
    }
    // A short one converts: about 255 times as many frames.
    TempWav file{WriteByteWav("short.wav", 173, 1000)};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(file.path.c_str(), 44100));
    EXPECT_NEAR(s.frames, 1000 * 44100 / 173, 300);
    EXPECT_EQ(s.rate, 44100);
}

// Long is not wasteful: 31 minutes at 500 Hz play in a 1000 Hz scene, as they would at 1000 Hz.
TEST(CAudioSource, LongLowRateFilesConvert)
{
    const int frames = 31 * 60 * 500;
    TempWav file{WriteByteWav("long.wav", 500, frames)};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(file.path.c_str(), 1000));
    EXPECT_NEAR(s.frames, 2 * frames, 4);
    EXPECT_EQ(s.rate, 1000);
}

TEST(CAudioSource, LevelsSetTheGain)
{
    std::vector<float> tenth(100);
    for (std::size_t i = 0; i < tenth.size(); ++i)
        tenth[i] = i % 2 ? 0.1f : -0.1f;
    const std::vector<float> loud(100, 0.9f);
    TempWav file{WriteFloatWav("rms.wav", 44100, tenth, &loud)};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(file.path.c_str(), 44100));
    s.SetLevel(0.0f); // measured on the left channel alone
    EXPECT_NEAR(s.gain, std::sqrt(0.5) / 0.1, 1e-5);
    s.SetLevel(-20.0f);
    EXPECT_NEAR(s.gain, std::sqrt(0.5) / 0.1 * 0.1, 1e-6);
    EXPECT_EQ(s.level, -20.0f);

    TempWav silent{WriteFloatWav("zero.wav", 44100, std::vector<float>(50, 0.0f))};
    TempWav tiny{WriteFloatWav("tiny.wav", 44100, std::vector<float>(50, 1e-45f))};
    for (const auto* f : {&silent, &tiny}) {
        CAudioSource z;
        ASSERT_TRUE(z.LoadFile(f->path.c_str(), 44100));
        z.SetLevel(6.0f);
        EXPECT_TRUE(std::isfinite(z.gain)) << f->path;
        EXPECT_EQ(z.level, 6.0f);
    }

    CAudioSource live;
    live.live = true;
    live.SetLevel(-20.0f);
    EXPECT_NEAR(live.gain, 0.1f, 1e-7);
}

// A stereo file is measured on its left channel; a right channel far louder than the left plays
// at most 20 dB above the level, and a silent left keeps the plain gain.
TEST(CAudioSource, AQuietLeftChannelDoesNotLiftTheRightBeyondBounds)
{
    struct Case {
        float left, right, gain;
    };
    const float k = static_cast<float>(std::sqrt(0.5));
    const Case cases[] = {
        {0.1f, 0.9f, k / 0.1f},        // within 20 dB: measured on the left alone
        {1e-4f, 1.0f, k * 10.0f},      // a dither-level left beside a full-scale right
        {1e-37f, 1000.0f, k / 100.0f}, // the left's gain would make the right infinite
        {0.0f, 0.5f, 1.0f},            // a silent left: the plain gain
    };
    for (const Case& c : cases) {
        std::vector<float> left(64), right(64);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = i % 2 ? c.left : -c.left;
            right[i] = i % 2 ? -c.right : c.right;
        }
        TempWav file{WriteFloatWav("quiet-left.wav", 44100, left, &right)};
        CAudioSource s;
        ASSERT_TRUE(s.LoadFile(file.path.c_str(), 44100));
        s.SetLevel(0.0f);
        EXPECT_NEAR(s.gain.load(), c.gain, 1e-5 * c.gain) << c.left << " " << c.right;
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(s.NextSample())) << c.left << " " << c.right;
    }
}

TEST(CAudioSource, PushedFramesFillTheRing)
{
    const float frames[] = {0.2f, 0.6f, -0.4f, 0.8f};
    struct Case {
        int channel;
        float first, second;
    } const cases[] = {{1, 0.2f, -0.4f}, {2, 0.6f, 0.8f}, {3, 0.4f, 0.2f}, {0, 0.4f, 0.2f}};
    for (const auto& c : cases) {
        CAudioSource s;
        s.captureChannel = c.channel;
        EXPECT_EQ(s.PushCaptureFrames(frames, 2), 0);
        EXPECT_FLOAT_EQ(s.captureRing.Pop(), c.first) << c.channel;
        EXPECT_FLOAT_EQ(s.captureRing.Pop(), c.second) << c.channel;
        EXPECT_EQ(s.captureRing.Pop(), 0.0f);
    }
    CAudioSource s;
    s.stopCapture = 1;
    EXPECT_EQ(s.PushCaptureFrames(frames, 2), -1);
    EXPECT_EQ(s.captureRing.writeIndex, 0);
}

// A full ring keeps the samples it holds and drops newer ones: one writer per index.
TEST(CAudioSource, FullRingDropsTheNewest)
{
    CAudioSource s;
    s.captureRing.SetSize(4);
    s.captureChannel = 1;
    const float frames[] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    s.PushCaptureFrames(frames, 5);
    EXPECT_EQ(s.captureRing.readIndex, 0);
    EXPECT_EQ(s.captureRing.Pop(), 1.0f);
    EXPECT_EQ(s.captureRing.Pop(), 2.0f);
    EXPECT_EQ(s.captureRing.Pop(), 3.0f);
    EXPECT_EQ(s.captureRing.Pop(), 0.0f);
}

TEST(CAudioSource, ClearEmptiesButKeepsRingAndChannel)
{
    TempWav mono{WriteFloatWav("c.wav", 44100, {0.25f, 0.5f})};
    CAudioSource s;
    ASSERT_TRUE(s.LoadFile(mono.path.c_str(), 44100));
    s.loop = 1;
    s.SetLevel(3.0f);
    s.SetPosition(CPosition(1, 2, 3));
    EXPECT_EQ(s.position.y, 2.0f);
    s.noPosition = 1;
    s.captureChannel = 2;
    s.autoLevel = true;
    const float frames[] = {0.5f, 0.5f};
    s.PushCaptureFrames(frames, 1);
    s.Clear();
    EXPECT_EQ(s.frames, 0);
    EXPECT_EQ(s.left, nullptr);
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.level, 0.0f);
    EXPECT_EQ(s.loop, 0);
    EXPECT_EQ(s.noPosition, 0);
    EXPECT_EQ(s.position.x, 0.0f);
    EXPECT_EQ(s.captureChannel, 2);
    EXPECT_TRUE(s.autoLevel);
    EXPECT_EQ(s.captureRing.writeIndex, 1);
}

TEST(CAudioBuffer, KeepsItsOwnCopy)
{
    std::vector<float> block = {0.5f, -0.5f, 0.25f, -0.25f};
    CAudioBuffer copy(block.data(), 4);
    block[0] = 9.0f;
    EXPECT_EQ(copy.count, 4);
    EXPECT_EQ(std::vector<float>(copy.data, copy.data + 4), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
}

#ifdef ORVANTA_DESKTOP
TEST(CAudioSource, CaptureInputAndPosition)
{
    CAudioDeviceManager devices;
    CAudioSource s;
    s.SetCaptureInput(&devices, 6, 48000);
    EXPECT_TRUE(s.live);
    EXPECT_EQ(s.captureRing.size, 88200);
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.captureChannel, 2);
    EXPECT_EQ(s.devices, &devices);
    s.SetCaptureInput(nullptr, 1, 22050);
    EXPECT_FALSE(s.live);
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.captureChannel, 2);
    s.noPosition = 1;
    s.SetPosition(CPosition(1, 2, 3));
    EXPECT_EQ(s.noPosition, 0);
    const CVector3 p = s.GetPosition();
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 3.0f);
}

// With no capture endpoint selected the capture thread ends at once; the source gives silence and
// Clear returns although the thread has already ended.
TEST(CAudioSource, LiveSourceWithoutCaptureIsSilent)
{
    CAudioDeviceManager devices;
    CAudioSource s;
    s.SetCaptureInput(&devices, 3, 44100);
    s.gain = 5.0f;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(s.NextSample(), 0.0f);
    EXPECT_TRUE(s.captureThread.joinable());
    s.Clear();
    EXPECT_FALSE(s.live);
    EXPECT_FALSE(s.captureThread.joinable());
}

// Reading starts once the ring holds the cushion, and after the ring has run dry waits for it
// again: a late packet is then heard whole after a short silence, not as scattered gaps.
TEST(CAudioSource, LiveReadingWaitsForTheCushion)
{
    CAudioDeviceManager devices;
    CAudioSource s;
    s.SetCaptureInput(&devices, 1, 44100);
    s.NextSample(); // the capture thread starts and fails: no device is selected
    s.captureCushion = 4;
    const auto push = [&](std::initializer_list<float> left) {
        for (const float v : left) {
            const float frame[2] = {v, 0.0f};
            ASSERT_EQ(s.PushCaptureFrames(frame, 1), 0);
        }
    };
    push({1, 2, 3});
    EXPECT_EQ(s.NextSample(), 0.0f);
    push({4});
    for (const float v : {1, 2, 3, 4})
        EXPECT_EQ(s.NextSample(), v);
    EXPECT_EQ(s.NextSample(), 0.0f); // dry
    push({5, 6, 7});
    EXPECT_EQ(s.NextSample(), 0.0f);
    push({8});
    EXPECT_EQ(s.NextSample(), 5.0f);
}

// The render side takes a period at each pass, and after a late wake (a stall of the whole process
// here, which holds back the capture too) up to its whole device buffer at once, before the
// capture thread delivers what it missed. With the cushion the stream loops set (a capture period,
// as RunCaptureStream sets it, beyond the render stream's largest pass, as RunRenderStream tells
// it), such a catch-up never empties the ring, whatever the phase of the two devices.
TEST(CAudioSource, ARenderCatchUpNeverEmptiesTheRing)
{
    constexpr int renderPeriod = 441;
    constexpr int renderBuffer = 1764;
    for (const int capturePeriod : {441, 1024}) {
        for (int phase = 0; phase < capturePeriod; phase += 61) {
            CAudioDeviceManager devices;
            devices.renderLargestPass = renderBuffer;
            CAudioSource s;
            s.SetCaptureInput(&devices, 1, 44100);
            s.NextSample(); // the capture thread starts and fails: no device is selected
            s.captureCushion = capturePeriod;
            float next = 1.0f;    // the next sample captured
            float expect = 0.0f;  // the next sample read, once reading has started
            int lastRender = 0;
            int lastCapture = phase - capturePeriod;
            const int stallFrom = 44100 + phase * 7 % renderPeriod;
            const int stallTo = stallFrom + renderBuffer;
            for (int t = 0; t < 3 * 44100; ++t) {
                if (t >= stallFrom && t < stallTo)
                    continue;
                const bool resumed = t == stallTo;
                if (t % renderPeriod == 0 || resumed) {
                    const int take = std::min(t - lastRender, renderBuffer);
                    lastRender = t;
                    for (int i = 0; i < take; ++i) {
                        const float v = s.NextSample();
                        if (expect == 0.0f && v != 0.0f)
                            expect = v;
                        ASSERT_EQ(v, expect) << capturePeriod << " phase " << phase << " at " << t;
                        if (expect != 0.0f)
                            expect += 1.0f;
                    }
                }
                while (t - lastCapture >= capturePeriod) {
                    lastCapture += capturePeriod;
                    for (int i = 0; i < capturePeriod; ++i, next += 1.0f) {
                        const float frame[2] = {next, 0.0f};
                        ASSERT_EQ(s.PushCaptureFrames(frame, 1), 0);
                    }
                }
            }
            EXPECT_GT(expect, 44100.0f) << capturePeriod << " phase " << phase;
        }
    }
}
#endif

#ifdef ORVANTA_SERVER
TEST(CAudioSource, SetSamplesCopiesOrConverts)
{
    const std::vector<float> l = {0.5f, -0.25f, 0.125f};
    const std::vector<float> r = {0.1f, 0.2f, 0.3f};
    CAudioSource s;
    s.SetSamples(3, l.data(), r.data(), 44100, 44100);
    EXPECT_EQ(s.frames, 3);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(std::vector<float>(s.left, s.left + 3), l);
    EXPECT_EQ(std::vector<float>(s.right, s.right + 3), r);
    EXPECT_NEAR(s.gain, std::sqrt(0.5) / std::sqrt((0.25 + 0.0625 + 0.015625) / 3), 1e-5); // level 0 > -100

    std::vector<float> mono(500, 0.25f);
    s.SetSamples(500, mono.data(), nullptr, 22050, 44100);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.right, nullptr);
    EXPECT_EQ(s.rate, 44100);
    EXPECT_NEAR(s.frames, 1000, 4);
    EXPECT_LE(s.frames, 1001);

    CAudioSource fixed;
    fixed.level = -100.0f;
    fixed.gain = 3.0f;
    fixed.SetSamples(3, l.data(), nullptr, 44100, 44100);
    EXPECT_EQ(fixed.gain, 3.0f);
    fixed.level = -99.5f;
    fixed.SetSamples(3, l.data(), nullptr, 44100, 44100);
    EXPECT_NE(fixed.gain, 3.0f);
}

// Samples prepared in a scratch source and swapped in play exactly as if set directly: same
// arrays' contents, same gain at the receiving source's level, rewound.
TEST(CAudioSource, SwappedSamplesMatchSetSamples)
{
    std::vector<float> l(4000), r(4000);
    for (int i = 0; i < 4000; ++i) {
        l[i] = static_cast<float>(std::sin(0.01 * i));
        r[i] = static_cast<float>(0.3 * std::cos(0.02 * i));
    }
    for (bool stereo : {false, true}) {
        CAudioSource direct, target, scratch;
        direct.level = target.level = -12.5f;
        target.SetSamples(3, l.data(), nullptr, 44100, 44100);
        target.playIndex = 2;
        const float* old = target.left;
        direct.SetSamples(4000, l.data(), stereo ? r.data() : nullptr, 22050, 44100);
        scratch.level = -100.0f; // measured, not levelled
        scratch.SetSamples(4000, l.data(), stereo ? r.data() : nullptr, 22050, 44100);
        target.SwapSamples(scratch);
        EXPECT_EQ(target.frames, direct.frames);
        EXPECT_EQ(target.channels, direct.channels);
        EXPECT_EQ(target.rate, 44100);
        EXPECT_EQ(target.playIndex, 0);
        EXPECT_EQ(target.gain.load(), direct.gain.load());
        EXPECT_EQ(std::vector<float>(target.left, target.left + target.frames),
                  std::vector<float>(direct.left, direct.left + direct.frames));
        EXPECT_EQ(target.right != nullptr, stereo);
        // The old samples leave with the scratch source, to be freed outside any lock.
        EXPECT_EQ(scratch.left, old);
        EXPECT_EQ(scratch.frames, 3);
        target.SetLevel(-3.0f);
        direct.SetLevel(-3.0f);
        EXPECT_EQ(target.gain.load(), direct.gain.load());
    }
}

TEST(CAudioSource, SetSamplesRefusesWhatWouldGrowHuge)
{
    const std::vector<float> l = {0.5f, -0.25f, 0.125f};
    std::vector<float> many(8500000, 0.25f);
    CAudioSource s;
    s.SetSamples(3, l.data(), nullptr, 44100, 44100);
    {
        const LargestAllocation allocation;
        s.SetSamples(static_cast<int>(many.size()), many.data(), many.data(), 173, 44100);
        EXPECT_LT(allocation.Bytes(), 1024u * 1024u);
    }
    // Refused like an unreadable upload: the samples stay as they were.
    EXPECT_EQ(s.frames, 3);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.rate, 44100);
    EXPECT_EQ(s.left[1], -0.25f);

    // What is bounded is the growth, not the length: a source may grow 24-fold, or to 2^26
    // frames, whichever is more; shortening is always allowed.
    many.resize(800000);
    s.SetSamples(2000, many.data(), nullptr, 1, 100); // 100-fold, to 33 minutes at 100 Hz
    EXPECT_NEAR(s.frames, 200000, 300);
    s.SetSamples(700000, many.data(), nullptr, 1, 100); // 100-fold, to 70 M frames: refused
    EXPECT_NEAR(s.frames, 200000, 300);
    s.SetSamples(800000, many.data(), nullptr, 200, 100);
    EXPECT_NEAR(s.frames, 400000, 300);
}

TEST(CAudioSource, NextStereoSampleKeepsChannelsApart)
{
    const std::vector<float> l = {1, 2, 3};
    const std::vector<float> r = {-1, -2, -3};
    for (int loop : {0, 1}) {
        CAudioSource s;
        s.level = -100.0f;
        s.SetSamples(3, l.data(), r.data(), 44100, 44100);
        s.loop = loop;
        std::vector<float> got;
        for (int i = 0; i < 5; ++i) {
            float a, b;
            s.NextStereoSample(&a, &b);
            got.push_back(a);
            got.push_back(b);
        }
        if (loop)
            EXPECT_EQ(got, (std::vector<float>{1, -1, 2, -2, 3, -3, 1, -1, 2, -2}));
        else
            EXPECT_EQ(got, (std::vector<float>{1, -1, 2, -2, 3, -3, 0, 0, 0, 0}));
    }
    CAudioSource mono;
    mono.level = -100.0f;
    mono.SetSamples(3, l.data(), nullptr, 44100, 44100);
    float a, b;
    mono.NextStereoSample(&a, &b);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 1.0f);
    // Two channels and no samples: silent, as every source without samples in the server.
    CAudioSource unfilled;
    unfilled.channels = 2;
    unfilled.gain = 10.0f;
    for (int i = 0; i < 1000; ++i) {
        unfilled.NextStereoSample(&a, &b);
        ASSERT_EQ(a, 0.0f);
        ASSERT_EQ(b, 0.0f);
    }
}
#endif
} // namespace
