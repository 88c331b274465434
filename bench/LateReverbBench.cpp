/*
 * Compares two ways of applying a long late-reverberation response to stereo blocks: CLateReverb's
 * partitioned form and a local model that uses one 65536-point transform. It also times response
 * preparation, FFTW transform pairs and planning at the partition sizes, and long-filter
 * equalisation with and without a worker pool. Responses are synthetic, made of seeded noise under
 * an exponential decay. Block benchmarks report blocks per second and a real-time factor derived
 * from the frame count.
 */
#include "engine/CBlockRenderer.h"
#include "engine/CLateReverb.h"
#include "engine/CRenderWorkers.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {
constexpr int kBlock = CLateReverb::kMaxBlockFrames;
constexpr double kRate = 44100.0;

std::vector<float> Noise(int n, unsigned seed)
{
    // The same seed always gives the same vector, uniform in [-1, 1).
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// A late response of the given reverberation time as the views build it: rate x time samples
// (at most 65000) of noise decaying by 60 dB over that time.
std::vector<float> Response(double seconds, unsigned seed)
{
    // For example, 1.47 s gives 64827 samples and 0.3 s gives 13230.
    const int n = std::min(static_cast<int>(kRate * seconds + 0.5), CLateReverb::kMaxLateLength);
    std::vector<float> h = Noise(n, seed);
    for (int i = 0; i < n; ++i)
        h[static_cast<size_t>(i)] *= static_cast<float>(std::pow(10.0, -3.0 * i / n));
    return h;
}

void SetBlockCounters(benchmark::State& state, int frames)
{
    // kIsIterationInvariantRate turns the per-iteration value into a rate per second; rtf inverts
    // seconds of audio per second, giving processing time per second of audio. For example, an
    // 896-frame block is 20.3 ms of audio, so a block that takes 2 ms gives an rtf of about 0.1.
    state.counters["blocks/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rtf"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

// The late reverberation as it was: the block padded to one 65536-point transform, multiplied
// with the response's spectrum, transformed back and added to a tail that moves down by the
// block (plans made once, with FFTW_ESTIMATE).
class SingleTransformReverb
{
public:
    static constexpr int kN = 65536;

    // Each ear's response is zero-padded to kN, sent once through the forward plan using mix as
    // input, and its spectrum copied out. mix is then cleared, so Block can write only frames
    // samples and rely on the zeros after them.
    SingleTransformReverb(const std::vector<float>& left, const std::vector<float>& right)
    {
        for (float** a : {&mix, &wetLeft, &wetRight, &tailLeft, &tailRight})
            *a = fftwf_alloc_real(kN);
        for (fftwf_complex** a : {&mixSpectrum, &leftSpectrum, &rightSpectrum, &wetLeftSpectrum, &wetRightSpectrum})
            *a = fftwf_alloc_complex(kN / 2 + 1);
        forward = fftwf_plan_dft_r2c_1d(kN, mix, mixSpectrum, FFTW_ESTIMATE);
        inverseLeft = fftwf_plan_dft_c2r_1d(kN, wetLeftSpectrum, wetLeft, FFTW_ESTIMATE);
        inverseRight = fftwf_plan_dft_c2r_1d(kN, wetRightSpectrum, wetRight, FFTW_ESTIMATE);
        std::fill(tailLeft, tailLeft + kN, 0.0f);
        std::fill(tailRight, tailRight + kN, 0.0f);
        for (int ear = 0; ear < 2; ++ear) {
            const std::vector<float>& h = ear == 0 ? left : right;
            std::fill(mix, mix + kN, 0.0f);
            std::copy(h.begin(), h.end(), mix);
            fftwf_execute(forward);
            std::memcpy(ear == 0 ? leftSpectrum : rightSpectrum, mixSpectrum, sizeof(fftwf_complex) * (kN / 2 + 1));
        }
        std::fill(mix, mix + kN, 0.0f);
    }
    ~SingleTransformReverb()
    {
        for (fftwf_plan plan : {forward, inverseLeft, inverseRight})
            fftwf_destroy_plan(plan);
        for (void* a : {static_cast<void*>(mix), static_cast<void*>(wetLeft), static_cast<void*>(wetRight),
                        static_cast<void*>(tailLeft), static_cast<void*>(tailRight),
                        static_cast<void*>(mixSpectrum), static_cast<void*>(leftSpectrum),
                        static_cast<void*>(rightSpectrum), static_cast<void*>(wetLeftSpectrum),
                        static_cast<void*>(wetRightSpectrum)})
            fftwf_free(a);
    }

    void Block(const float* x, float* buffer, int frames)
    {
        std::copy(x, x + frames, mix);
        fftwf_execute(forward);
        // Complex product per bin, (a+bi)(c+di) = (ac-bd) + (ad+bc)i, over the kN/2+1 bins of a
        // real transform.
        for (int b = 0; b <= kN / 2; ++b) {
            const float re = mixSpectrum[b][0], im = mixSpectrum[b][1];
            wetLeftSpectrum[b][0] = re * leftSpectrum[b][0] - im * leftSpectrum[b][1];
            wetLeftSpectrum[b][1] = re * leftSpectrum[b][1] + im * leftSpectrum[b][0];
            wetRightSpectrum[b][0] = re * rightSpectrum[b][0] - im * rightSpectrum[b][1];
            wetRightSpectrum[b][1] = re * rightSpectrum[b][1] + im * rightSpectrum[b][0];
        }
        fftwf_execute(inverseLeft);
        fftwf_execute(inverseRight);
        for (int j = 0; j < kN; ++j) {
            // FFTW's inverse is unnormalised and scales by kN, so each sample is multiplied by
            // 1/kN.
            tailLeft[j] += wetLeft[j] * (1.0f / kN);
            tailRight[j] += wetRight[j] * (1.0f / kN);
        }
        // The buffer is interleaved stereo: left samples at even indexes, right samples at odd
        // ones.
        for (int i = 0; i < frames; ++i) {
            buffer[2 * i] += tailLeft[i];
            buffer[2 * i + 1] += tailRight[i];
        }
        // Shifts the tail down by frames so index 0 holds the next block's first output, then
        // zeroes the freed end.
        std::memmove(tailLeft, tailLeft + frames, sizeof(float) * static_cast<size_t>(kN - frames));
        std::memmove(tailRight, tailRight + frames, sizeof(float) * static_cast<size_t>(kN - frames));
        std::fill(tailLeft + kN - frames, tailLeft + kN, 0.0f);
        std::fill(tailRight + kN - frames, tailRight + kN, 0.0f);
    }

private:
    // mix is the transform input both during construction and for each block.
    float *mix = nullptr, *wetLeft = nullptr, *wetRight = nullptr, *tailLeft = nullptr, *tailRight = nullptr;
    fftwf_complex *mixSpectrum = nullptr, *leftSpectrum = nullptr, *rightSpectrum = nullptr;
    fftwf_complex *wetLeftSpectrum = nullptr, *wetRightSpectrum = nullptr;
    fftwf_plan forward = nullptr, inverseLeft = nullptr, inverseRight = nullptr;
};

// Late reverberation per block; args: reverberation time in ms (0.3 s and 1.47 s), block frames
// (the desktop's 896, the server's 441). Blocks run in a row over a noise mix, so the partitioned
// form's segment work falls in some blocks and not others, as it does in a stream.
void BM_LateReverbPartitioned(benchmark::State& state)
{
    // Arg 0 is in milliseconds: 300 becomes 0.3 s and 1470 becomes 1.47 s.
    const double seconds = static_cast<double>(state.range(0)) / 1000.0;
    const int frames = static_cast<int>(state.range(1));
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    const std::vector<float> left = Response(seconds, 1), right = Response(seconds, 2);
    // The responses go through the next buffers, then prepare, then commit, before timing starts;
    // the loop then times only AddLateReverb.
    std::copy(left.begin(), left.end(), reverb->nextLateLeft);
    std::copy(right.begin(), right.end(), reverb->nextLateRight);
    reverb->PrepareLateResponse(static_cast<int>(left.size()));
    reverb->CommitLateResponse();
    // The noise has kBlock samples, so either frame count can take its first frames.
    const std::vector<float> x = Noise(kBlock, 3);
    // The output accumulates across iterations; 2 * kBlock floats hold the largest interleaved
    // block.
    std::vector<float> buffer(2 * kBlock, 0.0f);
    for (auto _ : state) {
        std::copy(x.begin(), x.begin() + frames, reverb->mix);
        reverb->AddLateReverb(buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state, frames);
}

void BM_LateReverbSingleTransform(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0)) / 1000.0;
    const int frames = static_cast<int>(state.range(1));
    SingleTransformReverb reverb(Response(seconds, 1), Response(seconds, 2));
    const std::vector<float> x = Noise(kBlock, 3);
    std::vector<float> buffer(2 * kBlock, 0.0f);
    for (auto _ : state) {
        reverb.Block(x.data(), buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state, frames);
}

void LateArgs(benchmark::internal::Benchmark* b)
{
    // ArgsProduct makes four runs: 300/896, 300/441, 1470/896 and 1470/441.
    b->ArgsProduct({{300, 1470}, {896, 441}})->ArgNames({"ms", "frames"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_LateReverbSingleTransform)->Apply(LateArgs);
BENCHMARK(BM_LateReverbPartitioned)->Apply(LateArgs);

// Preparing a 1.47 s response (GUI thread, off the view lock).
void BM_LateResponsePrepare(benchmark::State& state)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    const std::vector<float> h = Response(1.47, 1);
    for (auto _ : state) {
        // Refilled every iteration so each preparation starts from the same input.
        std::copy(h.begin(), h.end(), reverb->nextLateLeft);
        std::copy(h.begin(), h.end(), reverb->nextLateRight);
        reverb->PrepareLateResponse(static_cast<int>(h.size()));
        benchmark::DoNotOptimize(reverb->nextLateLeft);
    }
}
BENCHMARK(BM_LateResponsePrepare)->Unit(benchmark::kMicrosecond);

// One forward and one inverse transform of the partitions' sizes, planned with FFTW_ESTIMATE
// (arg 1 = 0) or FFTW_MEASURE (1): what chose the planner flag of CRealTransform.
void BM_TransformPair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const unsigned flags = state.range(1) != 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    float* real = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // Planning comes before the noise is copied in, because FFTW_MEASURE overwrites the arrays
    // while it plans.
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, flags);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, flags);
    const std::vector<float> x = Noise(n, 4);
    std::copy(x.begin(), x.end(), real);
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(real);
        // Scaling by 1/n after the round trip keeps values from growing, otherwise by a factor of
        // n each pass (8192 at the largest size).
        for (int i = 0; i < n; ++i)
            real[i] *= 1.0f / static_cast<float>(n);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(real);
    fftwf_free(spectrum);
}
BENCHMARK(BM_TransformPair)
    ->ArgsProduct({{128, 1024, 8192}, {0, 1}})
    ->ArgNames({"points", "measure"})
    ->Unit(benchmark::kMicrosecond);

// Planning the partitions' transforms (128, 1024 and 8192 points, forward and inverse) as a
// program start does, with FFTW_ESTIMATE (arg 0) or FFTW_MEASURE (1); wisdom is forgotten first.
void BM_PlanTransforms(benchmark::State& state)
{
    const unsigned flags = state.range(0) != 0 ? FFTW_MEASURE : FFTW_ESTIMATE;
    for (auto _ : state) {
        // Forgetting wisdom makes every pass plan from scratch, as a fresh process would.
        fftwf_forget_wisdom();
        for (int n : {128, 1024, 8192}) {
            float* real = fftwf_alloc_real(static_cast<size_t>(n));
            fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
            fftwf_destroy_plan(fftwf_plan_dft_r2c_1d(n, real, spectrum, flags));
            fftwf_destroy_plan(fftwf_plan_dft_c2r_1d(n, spectrum, real, flags));
            fftwf_free(real);
            fftwf_free(spectrum);
        }
    }
}
// A fixed three iterations per flag.
BENCHMARK(BM_PlanTransforms)->Arg(0)->Arg(1)->ArgName("measure")->Iterations(3)->Unit(benchmark::kMillisecond);

// Equalisation of one 896-frame stereo block; args: taps, threads (0: every core, through a
// pool as the views use it; 1: no pool). Real time at 44100 Hz needs a block in 20.3 ms.
void BM_Equalise(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    // 0 selects DefaultThreads, and any other value is used as the thread count.
    const int threads = state.range(1) == 0 ? CBlockRenderer::DefaultThreads() : static_cast<int>(state.range(1));
    CRenderWorkers workers(threads);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kServerEqRingSize);
    const std::vector<float> eqLeft = Noise(taps, 4), eqRight = Noise(taps, 5);
    std::vector<float> buffer = Noise(2 * kBlock, 6);
    for (auto _ : state) {
        // The pool is passed only when there is more than one thread; a single thread gets
        // nullptr.
        reverb->Equalise(buffer.data(), kBlock, eqLeft.data(), eqRight.data(), taps,
                         threads > 1 ? &workers : nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state, kBlock);
    state.counters["threads"] = threads;
    // Two channels times 896 frames times taps; for example, 8192 taps give 14680064 multiply-adds
    // per block.
    state.counters["MAC/s"] = benchmark::Counter(2.0 * kBlock * taps,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
// UseRealTime is needed because, with a pool, the work runs on worker threads.
BENCHMARK(BM_Equalise)
    ->ArgsProduct({{2048, 4096, 8192, 220500}, {1, 0}})
    ->ArgNames({"taps", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
