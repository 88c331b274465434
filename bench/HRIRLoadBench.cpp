// HRIR set loading, its parts side by side with their plain forms: the numbers read by the C
// library against the fast path, and the grid's slot walk over every record against the build.
#include "engine/AngleCoordinates.h"
#include "engine/CHRIRStore.h"
#include "engine/ParseNumber.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <string>
#include <vector>

namespace {
const std::string kSet = ORVANTA_DATA_DIR "/hrir/kemar.hrir";

// Every comma-separated field of the set, as text.
const std::vector<std::string>& Fields()
{
    // The fields are read once, on the first call, and every later call returns the same vector.
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> all;
        std::ifstream in(kSet);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            size_t start = 0;
            while (start < line.size()) {
                // A field ends at the next comma or at the end of the line.
                const size_t comma = std::min(line.find(',', start), line.size());
                // Empty fields are dropped, so "1,,2" yields "1" and "2", and a trailing comma
                // adds nothing.
                if (comma > start)
                    all.push_back(line.substr(start, comma - start));
                start = comma + 1;
            }
        }
        return all;
    }();
    return fields;
}

void SetNumberCounters(benchmark::State& state)
{
    // The count of fields per iteration, reported as a rate.
    state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(Fields().size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseNumbersCLibrary(benchmark::State& state)
{
    // strtod_l with the C locale reads '.' as the decimal point whatever locale the process runs
    // in. The locale is freed after the loop.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    for (auto _ : state)
        for (const std::string& f : Fields())
            benchmark::DoNotOptimize(strtod_l(f.c_str(), nullptr, c));
    freelocale(c);
    SetNumberCounters(state);
}

void BM_ParseNumbers(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& f : Fields())
            benchmark::DoNotOptimize(ParseDouble(f.data(), f.data() + f.size()));
    SetNumberCounters(state);
}

CHRIRStore& Kemar()
{
    // A single store serves the grid benchmarks. It is loaded again on the next call only if its
    // records are still empty.
    static CHRIRStore store;
    if (store.records.empty())
        store.LoadHRIRFile(kSet.c_str(), 44100.0f);
    return store;
}

// The grid as the slot walk fills it: every record against every cell, an arctangent each.
void SlotWalk(const CHRIRStore& store, std::vector<CHRIRStore::Slot>& grid)
{
    constexpr double kPi = 3.141592653589793;
    std::fill(grid.begin(), grid.end(), CHRIRStore::Slot{});
    for (const auto& record : store.records) {
        for (int i = 0; i < CHRIRStore::kGridAzimuths; ++i) {
            // Azimuth cells step by 2π/90 (4°) from -π, and elevation cells by π/45 (4°) from
            // -π/2. For example, i = 45 gives an azimuth of 0.
            const float gridAzimuth = static_cast<float>(i * 2.0 * kPi / 90.0 - kPi);
            const double d = static_cast<double>(record->azimuth) - gridAzimuth;
            for (int j = 0; j < CHRIRStore::kGridElevations; ++j) {
                const float gridElevation = static_cast<float>(j * kPi / 45.0 - kPi / 2.0);
                double x, y;
                AngleCoordinates(Cos(gridElevation), Sin(gridElevation), Cos(record->elevation),
                                 Sin(record->elevation), Cos(d), Sin(d), x, y);
                // The absolute arctangent of the AngleCoordinates result gives the angle between
                // the record and the cell.
                const float angle = static_cast<float>(std::fabs(std::atan2(y, x)));
                CHRIRStore::Slot* cell = &grid[static_cast<size_t>(i * CHRIRStore::kGridElevations + j) *
                                               CHRIRStore::kSlots];
                // Each cell's slots are kept in ascending angle. A record takes the first empty
                // slot or the first slot with a larger angle, pushing the rest down and dropping
                // the last. When the angles are equal it goes after the existing record, so
                // earlier records win ties.
                for (int s = 0; s < CHRIRStore::kSlots; ++s) {
                    if (cell[s].record != nullptr && !(cell[s].angle > angle))
                        continue;
                    std::copy_backward(cell + s, cell + CHRIRStore::kSlots - 1, cell + CHRIRStore::kSlots);
                    cell[s] = CHRIRStore::Slot{record.get(), angle};
                    break;
                }
            }
        }
    }
}

void BM_BuildGridSlotWalk(benchmark::State& state)
{
    CHRIRStore& store = Kemar();
    std::vector<CHRIRStore::Slot> grid(store.grid.size());
    for (auto _ : state)
        SlotWalk(store, grid);
    // Same grid, or the figure means nothing.
    for (size_t k = 0; k < grid.size(); ++k)
        if (grid[k].record != store.grid[k].record || grid[k].angle != store.grid[k].angle) {
            state.SkipWithError("the slot walk and the build disagree");
            break;
        }
}

void BM_BuildGrid(benchmark::State& state)
{
    CHRIRStore& store = Kemar();
    for (auto _ : state)
        store.BuildGrid();
}

void BM_LoadHRIRFile(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    for (auto _ : state) {
        // A fresh store for each iteration, so every load starts from empty records.
        CHRIRStore store;
        benchmark::DoNotOptimize(store.LoadHRIRFile(kSet.c_str(), rate));
    }
}
} // namespace

BENCHMARK(BM_ParseNumbersCLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildGridSlotWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildGrid)->Unit(benchmark::kMillisecond);
// The rate passed to the loader is 44100 or 48000.
BENCHMARK(BM_LoadHRIRFile)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();
