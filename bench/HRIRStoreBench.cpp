/*
 * Times the head-related impulse response store and the synthetic head models: grid building, file
 * loading at two sample rates, nearest and interpolated lookups from plain and compressed data,
 * coefficient interpolation, and ear spectra on each instruction path. Kemar keeps one loaded
 * store of each kind for every benchmark that shares it. Directions supplies one fixed
 * pseudo-random set of 256 directions, and the lookup loops step through it in turn, so
 * consecutive iterations ask for different directions.
 */
#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"
#include "engine/CNullHead.h"
#include "engine/CSphericalHead.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {
const std::string kDir = ORVANTA_DATA_DIR "/hrir/";

// Returns one of two function-local stores and loads it only while its records are empty; pca
// picks the compressed file, otherwise the plain one. If a load leaves records empty, the next
// call tries again.
CHRIRStore& Kemar(bool pca)
{
    static CHRIRStore plain, compressed;
    CHRIRStore& store = pca ? compressed : plain;
    if (store.records.empty()) {
        if (pca)
            store.LoadPCAFile((kDir + "kemar.hrpca").c_str(), 44100.0f);
        else
            store.LoadHRIRFile((kDir + "kemar.hrir").c_str(), 44100.0f);
    }
    return store;
}

// Directions spread over the sphere, as listener turns and moving sources produce them.
struct Direction {
    float azimuth, elevation;
};
const std::vector<Direction>& Directions()
{
    // The fixed seed 3 gives the same 256 directions on every run, so timings from different runs
    // cover the same lookups.
    static const std::vector<Direction> directions = [] {
        std::mt19937 rng(3);
        // Azimuth covers a full turn around, and elevation is drawn between -0.7 and 1.5.
        std::uniform_real_distribution<float> azimuth(-3.14159f, 3.14159f), elevation(-0.7f, 1.5f);
        std::vector<Direction> v(256);
        for (auto& d : v)
            d = {azimuth(rng), elevation(rng)};
        return v;
    }();
    return directions;
}

void BM_BuildGrid(benchmark::State& state)
{
    // Times repeated grid builds on one loaded store; the counter reports how many records each
    // build covers.
    CHRIRStore& store = Kemar(false);
    for (auto _ : state)
        store.BuildGrid();
    state.counters["records"] = static_cast<double>(store.records.size());
}

void BM_LoadHRIRFile(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    for (auto _ : state) {
        // A fresh store in each iteration means every load starts from empty; the argument is the
        // target sample rate, 44100 or 48000.
        CHRIRStore store;
        benchmark::DoNotOptimize(store.LoadHRIRFile((kDir + "kemar.hrir").c_str(), rate));
    }
}

template <bool kInterpolated>
void BM_Lookup(benchmark::State& state)
{
    CHRIRStore& store = Kemar(state.range(0) != 0);
    const auto& directions = Directions();
    CHRIR out;
    size_t n = 0;
    for (auto _ : state) {
        // The modulo cycles the counter over the set, so iteration 300 uses direction 300 % 256 =
        // 44.
        const Direction& d = directions[n++ % directions.size()];
        if (kInterpolated)
            benchmark::DoNotOptimize(store.GetInterpolatedHRIR(d.azimuth, d.elevation, 2.0f, 1.0f, 44100.0, &out));
        else
            benchmark::DoNotOptimize(store.GetNearestHRIR(d.azimuth, d.elevation, 2.0f, 1.0f, 44100.0, &out));
    }
}

void BM_InterpolateCoefficients(benchmark::State& state)
{
    const CHRIRStore& store = Kemar(true);
    const auto& directions = Directions();
    CHRIR out;
    size_t n = 0;
    for (auto _ : state) {
        const Direction& d = directions[n++ % directions.size()];
        benchmark::DoNotOptimize(store.InterpolateCoefficients(d.azimuth, d.elevation, &out));
    }
}

void BM_SphericalHeadMakeHRIR(benchmark::State& state)
{
    const auto& directions = Directions();
    CHRIR out;
    size_t n = 0;
    for (auto _ : state)
        CSphericalHead::MakeHRIR(directions[n++ % directions.size()].azimuth, 2.0, 1.0, 44100.0, &out);
}

// Both ears' spectra of the sphere through each evaluation: 0 plain, 1 AVX2, 2 AVX-512.
void BM_SphereEarSpectra(benchmark::State& state)
{
    // Index 0 always runs; indexes 1 and 2 depend on runtime processor checks, and an unsupported
    // index skips the benchmark instead of calling that function.
    const bool supported[3] = {true, SphereAvx2Supported(), SphereAvx512Supported()};
    void (*const spectra[3])(double, const double*, double, float*, float*) = {
        SphereEarSpectraPlain, SphereEarSpectraAvx2, SphereEarSpectraAvx512};
    if (!supported[state.range(0)]) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    const auto& directions = Directions();
    float left[1024], right[1024];
    size_t n = 0;
    for (auto _ : state) {
        const double azimuth = directions[n++ % directions.size()].azimuth;
        // Moves the azimuth by the same amount each way, which gives the two angles the spectra
        // function takes.
        const double angles[2] = {azimuth + 1.7453292519943295, azimuth - 1.7453292519943295};
        spectra[state.range(0)](2.0, angles, 44100.0, left, right);
        // DoNotOptimize on left keeps the call from being removed as dead work.
        benchmark::DoNotOptimize(left);
    }
}

void BM_NullHeadMakeHRIR(benchmark::State& state)
{
    CHRIR out;
    for (auto _ : state)
        CNullHead::MakeHRIR(0.5, 2.0, 1.0, 44100.0, &out);
}
} // namespace

BENCHMARK(BM_BuildGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHRIRFile)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
// Each lookup mode gets its own name and runs with pca 0 and 1, so four runs share the two cached
// stores.
BENCHMARK(BM_Lookup<false>)->Name("BM_GetNearestHRIR")->ArgName("pca")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup<true>)->Name("BM_GetInterpolatedHRIR")->ArgName("pca")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpolateCoefficients)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphericalHeadMakeHRIR)->Unit(benchmark::kMicrosecond);
// DenseRange(0, 2) registers paths 0, 1 and 2, one run each.
BENCHMARK(BM_SphereEarSpectra)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NullHeadMakeHRIR)->Unit(benchmark::kMicrosecond);
