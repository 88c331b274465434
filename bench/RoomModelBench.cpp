#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"
#include "engine/CNullHead.h"
#include "engine/CRoomModel.h"
#include "engine/CSphericalHead.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
const float kBandFreq[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
const float kBandGain[7] = {0.95f, 0.93f, 0.9f, 0.85f, 0.8f, 0.75f, 0.7f};

// A 5 m cube at 44100 Hz with the listener and the source off the axes of symmetry.
void Scene(CRoomModel& room, bool bands)
{
    room.random.Seed(7);
    room.SetSampleRate(44100.0f);
    room.SetRoomSize(5.0f, 5.0f, 5.0f);
    room.SetListener(2.1f, 2.4f, 1.6f, 0.0f, 0.0f);
    room.SetSourcePosition(3.3f, 3.9f, 1.4f);
    room.SetReflection(0.9f, 0.9f, 0.9f);
    if (bands)
        room.SetBandGains(7, kBandFreq, kBandGain);
}

// Arg 0: samples; arg 1: 1 with the band table (wall filters), 0 with scalar walls.
void BM_GetRoomResponse(benchmark::State& state)
{
    CRoomModel room;
    Scene(room, state.range(1) != 0);
    const int length = static_cast<int>(state.range(0));
    std::vector<float> left(length), right(length);
    for (auto _ : state) {
        room.changed = 1;
        room.GetRoomResponse(length, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["filters"] = room.wallFilterCount;
}

// Arg 0: head model (0 none, 1 null head, 2 sphere, 3 KEMAR set); arg 1: band table.
void BM_GetEarlyResponse(benchmark::State& state)
{
    CNullHead nullHead;
    CSphericalHead sphere;
    CHRIRStore kemar;
    CHRIRModel* heads[4] = {nullptr, &nullHead, &sphere, &kemar};
    if (state.range(0) == 3 && !kemar.LoadHRIRFile(ORVANTA_DATA_DIR "/hrir/kemar.hrir", 44100.0f)) {
        state.SkipWithError("kemar.hrir did not load");
        return;
    }
    CRoomModel room;
    Scene(room, state.range(1) != 0);
    room.SetHeadModel(heads[state.range(0)]);
    CHRIR early;
    for (auto _ : state) {
        room.changed = 1;
        room.GetEarlyResponse(&early);
        benchmark::DoNotOptimize(early.left);
    }
}

void BM_BuildWallFilters(benchmark::State& state)
{
    CRoomModel room;
    Scene(room, true);
    for (auto _ : state)
        room.BuildWallFilters();
    state.counters["filters"] = room.wallFilterCount;
}
} // namespace

BENCHMARK(BM_GetRoomResponse)
    ->ArgNames({"samples", "bands"})
    ->Args({13230, 0})
    ->Args({65000, 0})
    ->Args({13230, 1})
    ->Args({65000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetEarlyResponse)
    ->ArgNames({"head", "bands"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWallFilters)->Unit(benchmark::kMillisecond);
