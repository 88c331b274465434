#include "audio/CAudioBuffer.h"
#include "audio/CAudioDeviceManager.h"
#include "audio/CAudioSource.h"
#include "audio/CCaptureList.h"
#include "audio/CResamplingPass.h"
#include "audio/StreamLoops.h"
#include "audio/WavFile.h"

#include "platform/CClockedNullEndpoint.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {
// A stereo 24-bit PCM file of the given length, written once per run.
class TempWav
{
public:
    TempWav(int seconds, int rate)
    {
        path = std::filesystem::temp_directory_path() / ("orvanta-bench-" + std::to_string(getpid()) + ".wav");
        const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
        const std::uint32_t dataBytes = frames * 6;
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(static_cast<std::uint32_t>(rate));
        u32(static_cast<std::uint32_t>(rate) * 6);
        u16(6);
        u16(24);
        out.write("data", 4);
        u32(dataBytes);
        std::vector<unsigned char> block(6 * 4096);
        for (std::uint32_t i = 0; i < frames;) {
            const std::uint32_t n = std::min<std::uint32_t>(4096, frames - i);
            for (std::uint32_t k = 0; k < n; ++k, ++i) {
                const auto v = static_cast<std::int32_t>(4000000 * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
                for (int ch = 0; ch < 2; ++ch)
                    for (int b = 0; b < 3; ++b)
                        block[6 * k + 3 * static_cast<unsigned>(ch) + static_cast<unsigned>(b)] =
                            static_cast<unsigned char>((ch ? -v : v) >> (8 * b));
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(6 * n));
        }
        bytes = 44 + dataBytes;
    }
    ~TempWav() { std::filesystem::remove(path); }

    std::string path;
    std::int64_t bytes = 0;
};

const TempWav& MinuteFile()
{
    static const TempWav file(60, 44100);
    return file;
}

void BM_ReadWavFile60sStereo24Bit(benchmark::State& state)
{
    const TempWav& file = MinuteFile();
    for (auto _ : state) {
        float* left = nullptr;
        float* right = nullptr;
        int frames, channels, rate;
        benchmark::DoNotOptimize(ReadWavFile(&left, &right, file.path.c_str(), &frames, &channels, &rate));
        delete[] left;
        delete[] right;
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

void BM_NextSampleFile(benchmark::State& state)
{
    CAudioSource source;
    source.LoadFile(MinuteFile().path.c_str(), 44100);
    source.loop = 1;
    source.SetLevel(-6.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.NextSample());
    state.SetItemsProcessed(state.iterations());
}

void BM_NextSampleNoise(benchmark::State& state)
{
    CAudioSource source;
    for (auto _ : state)
        benchmark::DoNotOptimize(source.NextSample());
    state.SetItemsProcessed(state.iterations());
}

// A live source reading its capture ring (refilled outside the timing every 80000 samples).
void BM_NextSampleLive(benchmark::State& state)
{
    CAudioSource source;
    source.live = true; // no device: its capture thread ends at once, the ring stays ours
    std::vector<float> frames(2 * 80000, 0.25f);
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            source.PushCaptureFrames(frames.data(), 80000);
            left = 80000;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(source.NextSample());
        --left;
    }
    state.SetItemsProcessed(state.iterations());
}

// What RenderCallback hands out: the largest call's frames of a tone.
const std::vector<float> tone = [] {
    std::vector<float> frames(2 * kMaxCallbackFrames);
    for (int i = 0; i < kMaxCallbackFrames; ++i)
        frames[2 * static_cast<std::size_t>(i)] = frames[2 * static_cast<std::size_t>(i) + 1] =
            static_cast<float>(std::sin(0.0627 * i));
    return frames;
}();

void BM_ResamplingPass896(benchmark::State& state)
{
    CResamplingPass pass(48000.0 / 44100.0, 1920);
    long produced = 0;
    for (auto _ : state)
        produced += pass.Run(nullptr, 960); // 882 engine frames: one call of the callback
    state.SetItemsProcessed(state.iterations() * 882);
    state.counters["device frames/pass"] = static_cast<double>(produced) / static_cast<double>(state.iterations());
}
// The render thread's capture in blocks of 896 frames, 10 s at 44.1 kHz an iteration, the take
// growing over the run, each block timed on its own: into buffers made ready by the capture
// list's thread (0), beside the naive form that allocates a copy of every block and appends it
// to a list (1). The longest block shows what a growing heap costs the render thread; the
// list's pool is waited for outside the timing.
void BM_CaptureAppend10s(benchmark::State& state)
{
    constexpr int kFrames = 896;
    constexpr int kBlocks = 10 * 44100 / kFrames + 1;
    const bool naive = state.range(0) != 0;
    std::vector<float> block(2 * kFrames, 0.25f);
    CCaptureList pooled(1LL << 30);
    std::mutex lock;
    std::list<std::unique_ptr<CAudioBuffer>> copies;
    double longest = 0.0;
    for (auto _ : state) {
        double total = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            if (!naive) {
                for (;;) {
                    std::lock_guard<std::mutex> hold(pooled.lock);
                    const long long tail = pooled.Frames() % CCaptureList::kBufferFrames;
                    if ((tail != 0 ? CCaptureList::kBufferFrames - tail : 0) >= kFrames || pooled.Pooled() > 0)
                        break;
                }
            }
            const auto start = std::chrono::steady_clock::now();
            if (naive) {
                auto copy = std::make_unique<CAudioBuffer>(block.data(), 2 * kFrames);
                std::lock_guard<std::mutex> hold(lock);
                copies.push_back(std::move(copy));
            } else {
                std::lock_guard<std::mutex> hold(pooled.lock);
                benchmark::DoNotOptimize(pooled.Append(block.data(), kFrames));
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += seconds;
            longest = std::max(longest, seconds);
        }
        state.SetIterationTime(total);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.counters["longestBlockUs"] = longest * 1e6;
}

// One second of audio played through the clocked null endpoint, which stands in for a missing
// sound card (0), beside the same frames rendered with no device at all (1). The loop sleeps
// between periods: the process's processor time (CPU) is a small part of the second it plays
// (Time), and little more than the callbacks' own.
void BM_ClockedNullSecond(benchmark::State& state)
{
    const bool device = state.range(0) == 0;
    CAudioDeviceManager devices;
    devices.selectedRender = std::make_shared<CClockedNullEndpoint>(eRender);
    devices.renderFormat = MakeFloatWaveFormat(CClockedNullEndpoint::kRate, CClockedNullEndpoint::kChannels);
    std::vector<float> buffer(tone.size());
    for (auto _ : state) {
        long left = 44100;
        if (device)
            benchmark::DoNotOptimize(RunRenderStream(&left, 44100.0, &devices));
        else
            while (RenderCallback(&left, buffer.data(), kMaxCallbackFrames, 2) > 0)
                benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 44100);
}
} // namespace

// Frames of the tone: without end for a null view, else as many as the count it points to has
// left, then -1 (the end of the stream).
int RenderCallback(void* view, float* buffer, int frames, int)
{
    auto* left = static_cast<long*>(view);
    if (left && *left <= 0)
        return -1;
    const int n = left ? static_cast<int>(std::min<long>(frames, *left)) : frames;
    if (left)
        *left -= n;
    std::memcpy(buffer, tone.data(), sizeof(float) * 2 * static_cast<std::size_t>(n));
    return n;
}

BENCHMARK(BM_ReadWavFile60sStereo24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextSampleFile);
BENCHMARK(BM_NextSampleNoise);
BENCHMARK(BM_NextSampleLive);
BENCHMARK(BM_ResamplingPass896)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockedNullSecond)->Arg(0)->Arg(1)->ArgName("callbackOnly")->MeasureProcessCPUTime()->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CaptureAppend10s)->Arg(0)->Arg(1)->ArgName("naive")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
