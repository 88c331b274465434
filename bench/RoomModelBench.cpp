/*
 * Times the room model's response computations: the whole room response with scalar walls or a
 * band table, the early response under each head model, building the wall filters alone, and the
 * late response of the small rooms listed below. Each benchmark builds its own CRoomModel through
 * Scene or SmallRoomScene, which seed the model's random source and set rate, size, listener,
 * source and reflection before anything is timed. The timed loops set changed before every call,
 * so each iteration starts from the same flagged state as the first.
 */
#include "engine/CHRIR.h"
#include "engine/CHRIRStore.h"
#include "engine/CNullHead.h"
#include "engine/CRoomModel.h"
#include "engine/CSphericalHead.h"
#include "engine/ImageResponse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {
// Seven centre frequencies, each double the last, from 125 Hz to 8 kHz.
const float kBandFreq[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
// One gain per frequency above, falling from 0.95 to 0.7 toward the high bands.
const float kBandGain[7] = {0.95f, 0.93f, 0.9f, 0.85f, 0.8f, 0.75f, 0.7f};

// A 5 m cube at 44100 Hz with the listener and the source off the axes of symmetry.
void Scene(CRoomModel& room, bool bands)
{
    // A fixed seed gives room.random the same sequence on every run, so timings of the same scene
    // can be compared.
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
        // Set again on every iteration, because the previous call may have left it otherwise.
        room.changed = 1;
        room.GetRoomResponse(length, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
    }
    // Read after the loop; comparing the bands 0 and bands 1 rows shows how many wall filters the
    // band table adds.
    state.counters["filters"] = room.wallFilterCount;
}

// Arg 0: head model (0 none, 1 null head, 2 sphere, 3 KEMAR set); arg 1: band table.
void BM_GetEarlyResponse(benchmark::State& state)
{
    CNullHead nullHead;
    CSphericalHead sphere;
    CHRIRStore kemar;
    // Indexed by range(0), so index 0 leaves the room with a null head model.
    CHRIRModel* heads[4] = {nullptr, &nullHead, &sphere, &kemar};
    // The short-circuit loads the file only for the KEMAR case; a failed load reports an error
    // instead of timing an empty store.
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

// Builds the wall filters again and again on one room with the band table, without computing any
// response.
void BM_BuildWallFilters(benchmark::State& state)
{
    CRoomModel room;
    Scene(room, true);
    for (auto _ : state)
        room.BuildWallFilters();
    state.counters["filters"] = room.wallFilterCount;
}
} // namespace

// Small rooms of real life and cubes, with the reverberation times users give them: the time of
// the late response beside its estimated work (LateWorkCost, millions of cells), and
// whether it is accepted. Run on one core (taskset -c N) to compare the work with the time; a
// refused room takes no time here.
struct SmallRoom {
    // w, d and h are the room's sides in metres, wall, floor and ceiling go to SetReflection,
    // seconds is the reverberation time and rate the sample rate.
    const char* name;
    float w, d, h;
    float wall, floor, ceiling;
    float seconds;
    float rate;
};

const SmallRoom kSmallRooms[] = {
    {"bathroom 1.15 s", 2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.15f, 44100.0f},
    {"bathroom 1.2 s", 2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.2f, 44100.0f},
    {"bathroom 1.5 s", 2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.5f, 44100.0f},
    {"tiled room 1.5 s", 3.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.5f, 44100.0f},
    {"shower 0.8 s", 1.0f, 1.0f, 2.2f, 0.95f, 0.9f, 0.95f, 0.8f, 44100.0f},
    {"closet 0.5 s", 1.0f, 1.0f, 2.0f, 0.7f, 0.7f, 0.7f, 0.5f, 44100.0f},
    {"car 1 s", 1.5f, 1.5f, 1.2f, 0.5f, 0.5f, 0.5f, 1.0f, 44100.0f},
    {"car 1 s, 96 kHz", 1.5f, 1.5f, 1.2f, 0.5f, 0.5f, 0.5f, 1.0f, 96000.0f},
    {"1 m cube 1.5 s", 1.0f, 1.0f, 1.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f},
    {"1 m cube 1.5 s, server walls", 1.0f, 1.0f, 1.0f, 0.7f, 0.6f, 0.5f, 1.5f, 44100.0f},
    {"1 m cube 1 s", 1.0f, 1.0f, 1.0f, 0.9f, 0.7f, 0.7f, 1.0f, 44100.0f},
    {"1.5 m cube 1.5 s", 1.5f, 1.5f, 1.5f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f},
    {"2 m cube 1.5 s", 2.0f, 2.0f, 2.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f},
    {"2 m cube 1.5 s, tiled", 2.0f, 2.0f, 2.0f, 0.95f, 0.95f, 0.95f, 1.5f, 44100.0f},
    {"3 m cube 1.5 s", 3.0f, 3.0f, 3.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f},
    {"5 m cube 1.5 s", 5.0f, 5.0f, 5.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f},
};

void SmallRoomScene(CRoomModel& room, const SmallRoom& r)
{
    room.random.Seed(3);
    room.SetSampleRate(r.rate);
    room.SetRoomSize(r.w, r.d, r.h);
    // Positions scale with the room: in the 2 x 2 x 2.5 m bathroom the listener sits at (0.8, 0.9,
    // 1.25) and the source at (1.2, 1.4, 1.125).
    room.SetListener(r.w * 0.4f, r.d * 0.45f, r.h * 0.5f, 0.0f, 0.0f);
    room.SetSourcePosition(r.w * 0.6f, r.d * 0.7f, r.h * 0.45f);
    room.SetReflection(r.wall, r.floor, r.ceiling);
}

// Arg: index into kSmallRooms.
void BM_SmallRoomLateResponse(benchmark::State& state)
{
    const SmallRoom& r = kSmallRooms[state.range(0)];
    state.SetLabel(r.name);
    CRoomModel room;
    SmallRoomScene(room, r);
    // The reverberation time in samples, rounded and capped at 65000: 1.15 s at 44100 Hz gives
    // 50715, while 1.5 s (66150) and the 96 kHz car (96000) are both cut to 65000.
    const int length = std::min(static_cast<int>(r.rate * r.seconds + 0.5f), 65000);
    // Taken once before timing, from the fields the scene has just set, with the same length as
    // the timed calls.
    const ImageWork work = EstimateLateWork(room.leftEar, CVector3(room.sourceX, room.sourceY, room.sourceZ),
                                            CVector3(room.roomX, room.roomY, room.roomZ), room.reflect, 0,
                                            room.rate, length);
    std::vector<float> left(static_cast<std::size_t>(length)), right(static_cast<std::size_t>(length));
    for (auto _ : state) {
        room.changed = 1;
        room.GetRoomResponse(length, left.data(), right.data());
        benchmark::DoNotOptimize(left.data());
    }
    // LateWorkCost is divided by 1e6, so the counter reads in millions of cells.
    state.counters["work_M"] = LateWorkCost(work) / 1e6;
    state.counters["accepted"] = room.LateResponseAccepted(length) ? 1 : 0;
}

// 13230 samples is 0.3 s at 44100 Hz; 65000 is the same cap as the small rooms.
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
// Covers every index of kSmallRooms, and times each room with a single call.
BENCHMARK(BM_SmallRoomLateResponse)
    ->DenseRange(0, static_cast<int>(std::size(kSmallRooms)) - 1)
    ->ArgName("room")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
