// The lookup grid of CHRIRStore: per cell the five records nearest its grid point, as the slot
// walk over every record in file order leaves them (ascending float angle, file order on ties).
//
// The walk needs an arctangent per record and cell. Here a first pass ranks the records per cell
// by a key that falls as the angle grows (cos|cos|, no arctangent, no square root) and keeps the
// best few; the exact float angles are then taken for those only. A record left out has a key no
// larger than the last kept one, so its angle is no smaller than that record's, up to rounding
// far below kMargin. When the last kept angle lies within kMargin of the fifth, a record left out
// might tie with the fifth: that cell takes the walk over every record the key admits.
#include "engine/CHRIRStore.h"

#include "engine/AngleCoordinates.h"
#include "engine/ParallelFor.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {
constexpr double kPi = 3.141592653589793;
// A column's grid elevations padded to whole vectors; the padding never takes a record.
constexpr int kLanes = 48;
constexpr int kKeep = 6;
constexpr double kMargin = 1e-6;
// Work per thread below which another thread costs more than it saves.
constexpr size_t kRecordsPerThread = 128;
constexpr size_t kColumnsPerThread = 16;

float GridAzimuth(int i)
{
    return static_cast<float>(i * 2.0 * kPi / 90.0 - kPi);
}

float GridElevation(int j)
{
    return static_cast<float>(j * kPi / 45.0 - kPi / 2.0);
}

// cos|cos| of the angle whose coordinates AngleCoordinates forms (c1, s1 the grid point's
// elevation; across = c2 sd, c2cd = c2 cd of the record).
double AngleKey(double c1, double s1, double s2, double across, double c2cd)
{
    const double along = c1 * s2 - s1 * c2cd;
    const double x = s1 * s2 + c1 * c2cd;
    return x * std::fabs(x) / (x * x + (across * across + along * along));
}

// The keys of one record for the kLanes grid points of a column as fractions num / den (den, the
// squared length of the coordinates, is positive), and the bit mask of the points where the key
// exceeds lowest[j], tested as num > lowest den so that only the few keys that enter a cell are
// divided out.
using ColumnKeysFn = std::uint64_t (*)(const double* c1, const double* s1, double s2, double across,
                                       double c2cd, const double* lowest, double* num, double* den);

std::uint64_t ColumnKeysPortable(const double* c1, const double* s1, double s2, double across, double c2cd,
                                 const double* lowest, double* num, double* den)
{
    std::uint64_t above = 0;
    for (int j = 0; j < kLanes; ++j) {
        const double along = c1[j] * s2 - s1[j] * c2cd;
        const double x = s1[j] * s2 + c1[j] * c2cd;
        num[j] = x * std::fabs(x);
        den[j] = x * x + (across * across + along * along);
        above |= static_cast<std::uint64_t>(num[j] > lowest[j] * den[j]) << j;
    }
    return above;
}

__attribute__((target("avx2"))) std::uint64_t ColumnKeysAvx2(const double* c1, const double* s1, double s2,
                                                             double across, double c2cd, const double* lowest,
                                                             double* num, double* den)
{
    const __m256d vs2 = _mm256_set1_pd(s2);
    const __m256d vc2cd = _mm256_set1_pd(c2cd);
    const __m256d across2 = _mm256_set1_pd(across * across);
    const __m256d sign = _mm256_set1_pd(-0.0);
    std::uint64_t above = 0;
    for (int j = 0; j < kLanes; j += 4) {
        const __m256d vc1 = _mm256_loadu_pd(c1 + j);
        const __m256d vs1 = _mm256_loadu_pd(s1 + j);
        const __m256d along = _mm256_sub_pd(_mm256_mul_pd(vc1, vs2), _mm256_mul_pd(vs1, vc2cd));
        const __m256d x = _mm256_add_pd(_mm256_mul_pd(vs1, vs2), _mm256_mul_pd(vc1, vc2cd));
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_add_pd(across2, _mm256_mul_pd(along, along)));
        const __m256d n = _mm256_mul_pd(x, _mm256_andnot_pd(sign, x));
        _mm256_storeu_pd(num + j, n);
        _mm256_storeu_pd(den + j, d);
        const __m256d bound = _mm256_mul_pd(_mm256_loadu_pd(lowest + j), d);
        above |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(n, bound, _CMP_GT_OQ))) << j;
    }
    return above;
}

const ColumnKeysFn kColumnKeys = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ColumnKeysAvx2 : ColumnKeysPortable;
}();

struct Candidate {
    float angle;
    int record;
};

bool Before(const Candidate& a, const Candidate& b)
{
    return a.angle < b.angle || (a.angle == b.angle && a.record < b.record);
}
} // namespace

void CHRIRStore::BuildGrid()
{
    std::fill(grid.begin(), grid.end(), Slot{});
    const int n = static_cast<int>(records.size());
    if (n == 0)
        return;

    float cosGridF[kGridElevations], sinGridF[kGridElevations];
    alignas(32) double cosGrid[kLanes] = {}, sinGrid[kLanes] = {};
    for (int j = 0; j < kGridElevations; ++j) {
        cosGridF[j] = Cos(GridElevation(j));
        sinGridF[j] = Sin(GridElevation(j));
        cosGrid[j] = cosGridF[j];
        sinGrid[j] = sinGridF[j];
    }
    // The sines and cosines of each record, once: its elevation, and the difference of its
    // azimuth to every grid azimuth.
    struct Trig {
        float c2, s2;
        float cd[kGridAzimuths], sd[kGridAzimuths];
    };
    std::vector<Trig> trig(static_cast<size_t>(n));
    ParallelFor(static_cast<size_t>(n), kRecordsPerThread, [&](size_t r) {
        const CHRIR& record = *records[r];
        Trig& t = trig[r];
        t.c2 = Cos(record.elevation);
        t.s2 = Sin(record.elevation);
        for (int i = 0; i < kGridAzimuths; ++i) {
            const double d = static_cast<double>(record.azimuth) - GridAzimuth(i);
            t.cd[i] = Cos(d);
            t.sd[i] = Sin(d);
        }
    });
    auto angleOf = [&](int r, int i, int j) {
        const Trig& t = trig[static_cast<size_t>(r)];
        double x, y;
        AngleCoordinates(cosGridF[j], sinGridF[j], t.c2, t.s2, t.cd[i], t.sd[i], x, y);
        return static_cast<float>(std::fabs(std::atan2(y, x)));
    };
    auto keyOf = [&](int r, int i, int j) {
        const Trig& t = trig[static_cast<size_t>(r)];
        return AngleKey(cosGrid[j], sinGrid[j], t.s2, static_cast<double>(t.c2) * t.sd[i],
                        static_cast<double>(t.c2) * t.cd[i]);
    };

    // Each grid azimuth's column of cells is built on its own, a few columns at a time.
    int stride = std::max(1, static_cast<int>(n * 0.618));
    while (std::gcd(stride, n) != 1)
        ++stride;
    ParallelFor(kGridAzimuths, kColumnsPerThread, [&](size_t column) {
        const int i = static_cast<int>(column);
        // First pass: per cell the kKeep largest keys, largest first. Sets list their records ring
        // by ring, so that in file order nearer records keep arriving and every cell keeps
        // reordering; taken a golden section apart, the kept keys settle early. What is kept in
        // the end does not depend on the order.
        double keys[kGridElevations][kKeep];
        int kept[kGridElevations][kKeep];
        std::fill_n(&keys[0][0], kGridElevations * kKeep, -HUGE_VAL);
        std::fill_n(&kept[0][0], kGridElevations * kKeep, -1);
        alignas(32) double lowest[kLanes];
        std::fill_n(lowest, kGridElevations, -HUGE_VAL);
        std::fill_n(lowest + kGridElevations, kLanes - kGridElevations, HUGE_VAL);
        for (int k = 0; k < n; ++k) {
            const int r = static_cast<int>(static_cast<long long>(k) * stride % n);
            const Trig& t = trig[static_cast<size_t>(r)];
            alignas(32) double num[kLanes], den[kLanes];
            std::uint64_t above = kColumnKeys(cosGrid, sinGrid, t.s2, static_cast<double>(t.c2) * t.sd[i],
                                              static_cast<double>(t.c2) * t.cd[i], lowest, num, den);
            for (; above != 0; above &= above - 1) {
                const int j = __builtin_ctzll(above);
                const double key = num[j] / den[j];
                int place = kKeep - 1;
                for (; place > 0 && key > keys[j][place - 1]; --place) {
                    keys[j][place] = keys[j][place - 1];
                    kept[j][place] = kept[j][place - 1];
                }
                keys[j][place] = key;
                kept[j][place] = r;
                lowest[j] = keys[j][kKeep - 1];
            }
        }

        // Second pass: exact float angles of the kept records.
        for (int j = 0; j < kGridElevations; ++j) {
            Candidate candidates[kKeep];
            int m = 0;
            for (; m < kKeep && kept[j][m] >= 0; ++m)
                candidates[m] = Candidate{angleOf(kept[j][m], i, j), kept[j][m]};
            const float lastKept = candidates[m - 1].angle;
            for (int k = 1; k < m; ++k) {
                const Candidate moving = candidates[k];
                int place = k;
                for (; place > 0 && Before(moving, candidates[place - 1]); --place)
                    candidates[place] = candidates[place - 1];
                candidates[place] = moving;
            }
            const double limit = static_cast<double>(candidates[std::min(m, kSlots) - 1].angle) + kMargin;
            if (m == kKeep && !(lastKept > limit)) {
                // Ties at the fifth place (a pole's grid point sees a whole ring at one angle).
                const double keyLimit = limit < kPi ? std::cos(limit) * std::fabs(std::cos(limit)) : -HUGE_VAL;
                WalkCell(i, j, [&](int r) { return keyOf(r, i, j) >= keyLimit; }, angleOf);
                continue;
            }
            Slot* cell = &grid[static_cast<size_t>(i * kGridElevations + j) * kSlots];
            for (int s = 0; s < std::min(m, kSlots); ++s)
                cell[s] = Slot{records[static_cast<size_t>(candidates[s].record)].get(), candidates[s].angle};
        }
    });
}

template <typename Near, typename AngleOf> void CHRIRStore::WalkCell(int i, int j, Near near, AngleOf angleOf)
{
    Slot* cell = &grid[static_cast<size_t>(i * kGridElevations + j) * kSlots];
    for (int r = 0; r < static_cast<int>(records.size()); ++r) {
        if (!near(r))
            continue;
        const float angle = angleOf(r, i, j);
        for (int s = 0; s < kSlots; ++s) {
            if (cell[s].record != nullptr && !(cell[s].angle > angle))
                continue;
            // Later slots move down one place; the last drops out. Equal angles keep file order.
            std::copy_backward(cell + s, cell + kSlots - 1, cell + kSlots);
            cell[s] = Slot{records[static_cast<size_t>(r)].get(), angle};
            break;
        }
    }
}
