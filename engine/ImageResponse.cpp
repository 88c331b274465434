#include "engine/ImageResponse.h"

#include "engine/CDeviateStream.h"
#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"
#include "engine/ImageSource.h"
#include "engine/SoundSpeed.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// The polar method's deviates stay below sqrt(-2 ln 2^-62) = 9.3 in magnitude (the smallest
// accepted squared radius is 2^-62). An image farther than this many samples beyond the response
// is dropped whatever its jitter.
constexpr double kJitterReach = 16.0;

// A late tap below half the smallest positive float rounds to zero and adds nothing. Cells are
// taken as silent below a quarter of it, which leaves room for the rounding of their bound.
constexpr double kSilentTap = 0x1p-152;

// Late responses beyond this work are refused. A cell visited one by one costs about as much as
// 7 whose draws are only counted (sixteen deviates tested in bulk), one of which takes about
// 90 ns on one core of the machine this was measured on (an 8-core EPYC, busy with other work;
// bench_RoomModelBench's BM_SmallRoomLateResponse has the table). The budget is about 10 s of
// that core: tiled bathrooms, showers and 2 m cubes with 1.5 s of reverberation are computed
// (2 to 6 s), a 1 m cube with 1.5 s is refused whatever its walls (its lattice alone has 1.2e8
// cells; 10 to 50 s). Work up to kQuickWork takes at most about 20 ms.
constexpr double kVisitedCost = 7.0;
constexpr double kWorkBudget = 1.0e8;
constexpr double kQuickWork = 2.0e5;
std::atomic<double> workBudget{kWorkBudget};

// Adds the taps of an early image from delays l and r, stopping where either ear runs out.
void AddTaps(const CHRIR& h, int l, int r, int length, float* left, float* right)
{
    if (h.left == nullptr || h.right == nullptr)
        return;
    for (int i = 0; i < h.count; ++i) {
        if (l + i >= length || r + i >= length)
            break;
        left[l + i] += h.left[i];
        right[r + i] += h.right[i];
    }
}

// Delays within this of a whole number are formed from the exact deviate; the near ones err by
// less than 1e-9.
constexpr double kNearWhole = 1e-6;

// One image delay: the distance rounded with the next Gaussian jitter, truncated towards zero;
// negative when the image cannot be written (at or beyond the response, or before its start).
int JitteredDelay(double distance, CDeviateStream& draws, int length)
{
    double delay = distance + 0.5 + draws.Next();
    const double fraction = std::fabs(delay - static_cast<double>(static_cast<long long>(delay)));
    if (fraction < kNearWhole || fraction > 1.0 - kNearWhole)
        delay = distance + 0.5 + draws.Exact();
    return delay < length ? static_cast<int>(delay) : -1;
}

// The eight distances of a cell's late images, from the squared x and y parts by the images'
// x and y mirror flags (xy[k >> 1]) and the z parts (plain for even k, mirrored for odd): the
// square root rounded to float, as the image points' distances are.
void CellDistancesPortable(const double* xy, double zPlain, double zMirrored, double* distance)
{
    for (int k = 0; k < 8; ++k)
        distance[k] = static_cast<float>(std::sqrt(xy[k >> 1] + ((k & 1) ? zMirrored : zPlain)));
}

__attribute__((target("avx2"))) void CellDistancesAvx2(const double* xy, double zPlain, double zMirrored,
                                                       double* distance)
{
    const __m256d z = _mm256_setr_pd(zPlain, zMirrored, zPlain, zMirrored);
    for (int half = 0; half < 2; ++half) {
        const __m256d pairs = _mm256_setr_pd(xy[2 * half], xy[2 * half], xy[2 * half + 1], xy[2 * half + 1]);
        const __m128 rounded = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(pairs, z)));
        _mm256_storeu_pd(distance + 4 * half, _mm256_cvtps_pd(rounded));
    }
}

// The late taps of a cell's eight images: gain = (rowGain[k >> 1] x near[k & 1]) x far, then
// gain x scale / distance rounded to float, the gain's products in the order of its factors.
void CellTapsPortable(const double* rowGain, const double* near, double far, double scale, const double* distance,
                      float* tap)
{
    for (int k = 0; k < 8; ++k)
        tap[k] = static_cast<float>(rowGain[k >> 1] * near[k & 1] * far * scale / distance[k]);
}

__attribute__((target("avx2"))) void CellTapsAvx2(const double* rowGain, const double* near, double far, double scale,
                                                  const double* distance, float* tap)
{
    const __m256d z = _mm256_setr_pd(near[0], near[1], near[0], near[1]);
    for (int half = 0; half < 2; ++half) {
        const __m256d g = _mm256_setr_pd(rowGain[2 * half], rowGain[2 * half], rowGain[2 * half + 1],
                                         rowGain[2 * half + 1]);
        const __m256d gain = _mm256_mul_pd(_mm256_mul_pd(g, z), _mm256_set1_pd(far));
        const __m256d v = _mm256_div_pd(_mm256_mul_pd(gain, _mm256_set1_pd(scale)), _mm256_loadu_pd(distance + 4 * half));
        _mm_storeu_ps(tap + 4 * half, _mm256_cvtpd_ps(v));
    }
}

bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool UsableRoom(CVector3 size)
{
    return size.x > 0.0f && size.y > 0.0f && size.z > 0.0f && std::isfinite(size.x) && std::isfinite(size.y) &&
        std::isfinite(size.z);
}

// Lattices beyond this many cells are refused before anything is counted: their rows alone
// would take long to walk.
constexpr double kMaxCells = 134217728.0; // 2^27

struct Lattice {
    int nx = 0;
    int ny = 0;
    int nz = 0;
    double Cells() const { return (2.0 * nx + 1.0) * (2.0 * ny + 1.0) * (2.0 * nz + 1.0); }
};

// Cells on each side of the receiver's own cell along one axis: enough for every image that can
// arrive within length samples, at most cap.
double CellRange(int length, float size, double cap)
{
    const double n = static_cast<float>(length) / (2.0 * size) + 1.0;
    return std::min(n, cap);
}

// The cell ranges of a response, or false when the room is unusable or the lattice too large.
bool LatticeFor(int length, CVector3 roomSize, double cap, Lattice& out)
{
    if (!UsableRoom(roomSize))
        return false;
    const double nx = CellRange(length, roomSize.x, cap);
    const double ny = CellRange(length, roomSize.y, cap);
    const double nz = CellRange(length, roomSize.z, cap);
    if ((2.0 * std::trunc(nx) + 1.0) * (2.0 * std::trunc(ny) + 1.0) * (2.0 * std::trunc(nz) + 1.0) > kMaxCells)
        return false;
    out.nx = static_cast<int>(nx);
    out.ny = static_cast<int>(ny);
    out.nz = static_cast<int>(nz);
    return true;
}

// Lower bounds, per cell index along one axis, of the distance from the receiver to that cell's
// two image coordinates. Beyond index 0 they grow with the index's magnitude.
std::vector<double> AxisReach(int n, float size, float source, float receiver)
{
    std::vector<double> reach(2 * static_cast<std::size_t>(n) + 1);
    for (int i = -n; i <= n; ++i) {
        const double offset = 2.0 * i * static_cast<double>(size);
        const double plus = std::fabs(offset + source - receiver);
        const double minus = std::fabs(offset - source - receiver);
        reach[static_cast<std::size_t>(i + n)] = std::min(plus, minus);
    }
    return reach;
}

// Frequency-independent walls: each image is attenuated by the powers of the six coefficients.
class ScalarWalls
{
public:
    ScalarWalls(const float* coefficients, int maxCount, bool lateOnly, double scale)
        : scale(scale)
    {
        // Powers by reflection count, each rounded to float as the gains are formed from them.
        bool bounded = true;
        for (int j = 0; j < 6; ++j) {
            power[j].resize(static_cast<std::size_t>(maxCount) + 1);
            for (int n = 0; n <= maxCount; ++n)
                power[j][static_cast<std::size_t>(n)] = static_cast<float>(std::pow(static_cast<double>(coefficients[j]), n));
            bounded = bounded && std::fabs(coefficients[j]) <= 1.0f;
        }
        // Silence is judged only where every image is late and no power can grow.
        judgesSilence = lateOnly && bounded;
    }

    bool Drops(int) const { return false; }

    double Gain(const int counts[6]) const
    {
        double gain = power[0][static_cast<std::size_t>(counts[0])];
        for (int j = 1; j < 6; ++j)
            gain *= power[j][static_cast<std::size_t>(counts[j])];
        return gain;
    }

    // Largest gain magnitude of the two images along one axis at cell index n (axis 0 x, 1 y, 2 z).
    double AxisBound(int axis, int n) const
    {
        const std::vector<float>& near = power[2 * axis];
        const std::vector<float>& far = power[2 * axis + 1];
        const auto a = static_cast<std::size_t>(std::abs(n));
        const double base = std::fabs(static_cast<double>(far[a]));
        const double plain = std::fabs(static_cast<double>(near[a]));
        const double mirrored = std::fabs(static_cast<double>(near[static_cast<std::size_t>(std::abs(n - 1))]));
        return base * std::max(plain, mirrored);
    }

    // Whether no image of the cell (with these axis bounds and the given lower bound of its
    // distances) can put anything but zero into the response.
    bool CellSilent(double boundX, double boundY, double boundZ, double reach) const
    {
        if (!judgesSilence || reach <= 1.0)
            return false;
        return boundX * boundY * boundZ * scale / (reach - 1.0) < kSilentTap;
    }

    // The gains of a row's images up to their z factors, by the images' x and y mirror flags:
    // ((c0^|nx - qx| c1^|nx|) c2^|ny - qy|) c3^|ny|.
    void RowGains(int nx, int ny, double* rowGain) const
    {
        for (int q = 0; q < 4; ++q) {
            const int counts[4] = {std::abs(nx - (q >> 1)), std::abs(nx), std::abs(ny - (q & 1)), std::abs(ny)};
            double gain = power[0][static_cast<std::size_t>(counts[0])];
            for (int j = 1; j < 4; ++j)
                gain *= power[j][static_cast<std::size_t>(counts[j])];
            rowGain[q] = gain;
        }
    }

    // The late taps of a cell's images (as Late writes them), before their draws; a silent one
    // (zero, where every image is late) writes nothing.
    void CellTaps(const double* rowGain, int nz, const double* distance, float* tap) const
    {
        const double near[2] = {power[4][static_cast<std::size_t>(std::abs(nz))],
                                power[4][static_cast<std::size_t>(std::abs(nz - 1))]};
        const double far = power[5][static_cast<std::size_t>(std::abs(nz))];
        (HasAvx2() ? CellTapsAvx2 : CellTapsPortable)(rowGain, near, far, scale, distance, tap);
    }
    bool Silent(float tap) const { return judgesSilence && tap == 0.0f; }

    void Early(const ImageRun& run, CHRIR& scratch, const CDirection& direction, double distance,
               const int counts[6], int, int l, int r, int length, float* left, float* right) const
    {
        ReflectionHRIR(run.head, run.rate, direction.azimuth, direction.elevation, distance / scale, Gain(counts),
                       &scratch);
        AddTaps(scratch, l, r, length, left, right);
    }

    void Late(double, float tap, int, int l, int r, int, float* left, float* right) const
    {
        left[l] += tap;
        right[r] += tap;
    }

private:
    std::vector<float> power[6];
    bool judgesSilence = false;
    double scale;
};

// Walls given as FIR filters by reflection order; the filter of an image's order carries its losses.
class FilteredWalls
{
public:
    FilteredWalls(float* const* filters, int count, int length, double scale)
        : filters(filters), count(count), length(length), scale(scale)
    {
    }

    bool Drops(int order) const { return order >= count; }

    // The lowest order of the two images along one axis at cell index n, as a "bound".
    double AxisBound(int, int n) const { return n > 0 ? 2.0 * n - 1.0 : -2.0 * n; }

    // Every image of the cell has an order of at least the sum, and is dropped from count on.
    bool CellSilent(double lowestX, double lowestY, double lowestZ, double) const
    {
        return lowestX + lowestY + lowestZ >= count;
    }

    // Late images carry the filter of their order instead of a single tap.
    void RowGains(int, int, double*) const {}
    void CellTaps(const double*, int, const double*, float* tap) const { std::fill(tap, tap + 8, 1.0f); }
    bool Silent(float) const { return false; }

    void Early(const ImageRun& run, CHRIR& scratch, const CDirection& direction, double distance, const int*,
               int order, int l, int r, int total, float* left, float* right) const
    {
        ReflectionHRIR(run.head, run.rate, direction.azimuth, direction.elevation, distance / scale, 1.0, &scratch);
        scratch.ConvolveFilter(filters[order], length);
        AddTaps(scratch, l, r, total, left, right);
    }

    void Late(double distance, float, int order, int l, int r, int total, float* left, float* right) const
    {
        const float* taps = filters[order];
        for (int i = 0; i < length; ++i) {
            if (l + i >= total || r + i >= total)
                break;
            const auto v = static_cast<float>(taps[i] * scale / distance);
            left[l + i] += v;
            right[r + i] += v;
        }
    }

private:
    float* const* filters;
    int count;
    int length;
    double scale;
};

// The lattice with what the walk needs per axis: reach and wall bounds by cell index.
template <class Walls>
class LatticeWalk
{
public:
    LatticeWalk(const Lattice& lattice, CPosition receiver, CVector3 source, CVector3 roomSize, int length,
                const Walls& walls)
        : lattice(lattice), walls(walls), far(length + kJitterReach)
    {
        const int n[3] = {lattice.nx, lattice.ny, lattice.nz};
        const float size[3] = {roomSize.x, roomSize.y, roomSize.z};
        const float s[3] = {source.x, source.y, source.z};
        const float r[3] = {receiver.x, receiver.y, receiver.z};
        for (int a = 0; a < 3; ++a) {
            reach[a] = AxisReach(n[a], size[a], s[a], r[a]);
            bound[a].resize(reach[a].size());
            for (int i = -n[a]; i <= n[a]; ++i)
                bound[a][static_cast<std::size_t>(i + n[a])] = walls.AxisBound(a, i);
        }
        // Along z, both image coordinates lie on one side of the receiver from these indices on
        // (index 1 and -1 for a source and a receiver inside the room), and their reach grows
        // from there; nearer cells are visited whatever their neighbours.
        const double a = static_cast<double>(s[2]) - r[2];
        const double b = -static_cast<double>(s[2]) - r[2];
        const double twice = 2.0 * static_cast<double>(size[2]);
        monotoneUp = MonotoneFrom(-std::min(a, b) / twice);
        monotoneDown = MonotoneFrom(std::max(a, b) / twice);
    }

    // Whether nothing of cell (nx, ny, nz) can reach the response.
    bool Idle(int nx, int ny, int nz) const
    {
        const auto x = static_cast<std::size_t>(nx + lattice.nx);
        const auto y = static_cast<std::size_t>(ny + lattice.ny);
        const auto z = static_cast<std::size_t>(nz + lattice.nz);
        const double rx = reach[0][x];
        const double ry = reach[1][y];
        const double rz = reach[2][z];
        const double squared = rx * rx + ry * ry + rz * rz;
        if (squared >= far * far)
            return true;
        return walls.CellSilent(bound[0][x], bound[1][y], bound[2][z], std::sqrt(squared));
    }

    // The cells of row (nx, ny) that must be visited lie within [first, last]: beyond index 0
    // reach grows and the wall bounds fall with the magnitude of nz, so idleness, once it sets in
    // on either side, holds to the end of the row.
    void Span(int nx, int ny, int& first, int& last) const
    {
        last = FirstIdle(nx, ny, 1, monotoneUp) - 1;
        first = 1 - FirstIdle(nx, ny, -1, monotoneDown);
    }

    double Far() const { return far; }

private:
    // The first index magnitude, at least 1, from which the reach along z grows: beyond
    // threshold (in cells), with one to spare for rounding.
    int MonotoneFrom(double threshold) const
    {
        if (!(threshold < lattice.nz))
            return lattice.nz + 1;
        return std::max(1, static_cast<int>(std::ceil(threshold)) + 1);
    }

    // The smallest magnitude m in from .. nz with cell (nx, ny, sign m) idle, or nz + 1.
    int FirstIdle(int nx, int ny, int sign, int from) const
    {
        int low = from;
        int high = lattice.nz + 1;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (Idle(nx, ny, sign * middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

    Lattice lattice;
    const Walls& walls;
    double far;
    std::vector<double> reach[3];
    std::vector<double> bound[3];
    int monotoneUp = 1;
    int monotoneDown = 1;
};

// Squared distances, per axis, from the receiver to the two image coordinates of cell index n
// (plain and mirrored), formed as the image points and their distances are: the coordinates in
// float, the differences and squares in double.
struct AxisSquares {
    double plain = 0.0;
    double mirrored = 0.0;

    AxisSquares(int n, float size, float source, float receiver)
    {
        const float offset = static_cast<float>(n) * (2.0f * size);
        const double a = static_cast<double>(offset + source) - receiver;
        const double b = static_cast<double>(offset + -source) - receiver;
        plain = a * a;
        mirrored = b * b;
    }
};

template <class Walls>
void GenerateImages(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize, int length,
                    int earlyLength, float* left, float* right, const Lattice& lattice, const Walls& walls)
{
    const LatticeWalk<Walls> walk(lattice, receiver, source, roomSize, length, walls);
    const double far = walk.Far();
    CDeviateStream draws(*run.random);
    CHRIR scratch;
    double distance[8];
    CDirection direction[8];
    const int cellsPerRow = 2 * lattice.nz + 1;
    for (int nx = -lattice.nx; nx <= lattice.nx; ++nx) {
        const AxisSquares x(nx, roomSize.x, source.x, receiver.x);
        for (int ny = -lattice.ny; ny <= lattice.ny; ++ny) {
            // Abandoned: what is left unfinished is not used.
            if (run.cancel != nullptr && run.cancel->load(std::memory_order_relaxed))
                return;
            int first = 0;
            int last = 0;
            walk.Span(nx, ny, first, last);
            draws.Skip(16LL * (first + lattice.nz));
            const AxisSquares y(ny, roomSize.y, source.y, receiver.y);
            // By the image's x and y mirror flags, in image order.
            const double xy[4] = {x.plain + y.plain, x.plain + y.mirrored, x.mirrored + y.plain,
                                  x.mirrored + y.mirrored};
            double rowGain[4];
            walls.RowGains(nx, ny, rowGain);
            for (int nz = first; nz <= last; ++nz) {
                if (walk.Idle(nx, ny, nz)) {
                    draws.Skip(16);
                    continue;
                }
                if (earlyLength > 0) {
                    // Early images need their directions too.
                    const CVector3 cell(static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz));
                    ComputeCellImages(receiver, source, roomSize, cell, distance, direction);
                } else {
                    const AxisSquares z(nz, roomSize.z, source.z, receiver.z);
                    (HasAvx2() ? CellDistancesAvx2 : CellDistancesPortable)(xy, z.plain, z.mirrored, distance);
                }
                float tap[8];
                walls.CellTaps(rowGain, nz, distance, tap);
                for (int k = 0; k < 8; ++k) {
                    const double d = distance[k];
                    const int counts[6] = {std::abs(nx - ((k >> 2) & 1)), std::abs(nx),
                                           std::abs(ny - ((k >> 1) & 1)), std::abs(ny),
                                           std::abs(nz - (k & 1)), std::abs(nz)};
                    const int order = counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5];
                    // Dropped or silent whatever the jitter: the draws are owed.
                    if (d >= far || order < run.minOrder || walls.Drops(order)) {
                        draws.Skip(2);
                        continue;
                    }
                    if (walls.Silent(tap[k])) {
                        draws.Skip(2);
                        continue;
                    }
                    const int l = JitteredDelay(d, draws, length);
                    const int r = JitteredDelay(d, draws, length);
                    // A delay beyond the response or, after a wild jitter, before its start drops
                    // the image in both ears.
                    if (l < 0 || r < 0)
                        continue;
                    if (l < earlyLength && r < earlyLength)
                        walls.Early(run, scratch, direction[k], d, counts, order, l, r, length, left, right);
                    else
                        walls.Late(d, tap[k], order, l, r, length, left, right);
                }
            }
            draws.Skip(16LL * (cellsPerRow - (last - first + 1) - (first + lattice.nz)));
        }
    }
    // The generator ends where drawing every deviate would leave it.
    draws.Settle();
    HighPassResponse(left, length, run.rate);
    HighPassResponse(right, length, run.rate);
}

// Zeroes the response; true when images are to be generated, false when it is complete (silent,
// or the unit impulse of a source at the receiver).
bool StartResponse(CPosition receiver, CVector3 source, int length, float* left, float* right)
{
    std::fill(left, left + std::max(length, 0), 0.0f);
    std::fill(right, right + std::max(length, 0), 0.0f);
    if (ImageDistance(receiver.GetPosition(), source) < 0.5) {
        // The source at the ear: a unit impulse, no images.
        if (length > 0)
            left[0] = right[0] = 1.0f;
        return false;
    }
    return true;
}

template <class Walls>
ImageWork Estimate(const Lattice& lattice, CPosition receiver, CVector3 source, CVector3 roomSize, int length,
                   const Walls& walls)
{
    ImageWork work;
    work.usable = true;
    work.cells = lattice.Cells();
    const LatticeWalk<Walls> walk(lattice, receiver, source, roomSize, length, walls);
    for (int nx = -lattice.nx; nx <= lattice.nx; ++nx)
        for (int ny = -lattice.ny; ny <= lattice.ny; ++ny) {
            int first = 0;
            int last = 0;
            walk.Span(nx, ny, first, last);
            work.visited += last - first + 1;
        }
    return work;
}

int MaxCount(const Lattice& lattice)
{
    return std::max({lattice.nx, lattice.ny, lattice.nz}) + 1;
}
} // namespace

void ReflectionHRIR(CHRIRModel* head, float rate, float azimuth, float elevation, double distance, double gain,
                    CHRIR* out)
{
    if (head != nullptr) {
        head->GetNearestHRIR(azimuth, elevation, static_cast<float>(distance), static_cast<float>(gain),
                             static_cast<double>(rate), out);
        return;
    }
    out->azimuth = azimuth;
    out->elevation = elevation;
    delete[] out->left;
    delete[] out->right;
    out->left = new float[4]{static_cast<float>(gain), 0.0f, 0.0f, 0.0f};
    out->right = new float[4]{static_cast<float>(gain), 0.0f, 0.0f, 0.0f};
    out->count = 1;
    out->leftDelay = 0.0f;
    out->rightDelay = 0.0f;
}

ImageWork EstimateLateWork(CPosition receiver, CVector3 source, CVector3 roomSize, const float* coefficients,
                           int filterCount, float rate, int length)
{
    ImageWork work;
    work.usable = UsableRoom(roomSize);
    if (!work.usable || ImageDistance(receiver.GetPosition(), source) < 0.5 || length <= 0)
        return work;
    const double scale = static_cast<double>(rate) / SOUND_SPEED;
    Lattice lattice;
    if (!LatticeFor(length, roomSize, coefficients != nullptr ? INFINITY : filterCount, lattice)) {
        work.cells = INFINITY; // too large to walk
        return work;
    }
    if (coefficients != nullptr)
        return Estimate(lattice, receiver, source, roomSize, length,
                        ScalarWalls(coefficients, MaxCount(lattice), true, scale));
    return Estimate(lattice, receiver, source, roomSize, length, FilteredWalls(nullptr, filterCount, 0, scale));
}

double LateWorkCost(const ImageWork& work)
{
    return work.visited * kVisitedCost + work.cells;
}

bool LateWorkAccepted(const ImageWork& work)
{
    return work.usable && LateWorkCost(work) <= workBudget.load(std::memory_order_relaxed);
}

void SetLateWorkBudget(double cost)
{
    workBudget.store(cost, std::memory_order_relaxed);
}

bool LateWorkQuick(const ImageWork& work)
{
    return LateWorkCost(work) <= kQuickWork;
}

namespace {
// Zeroes the response, then generates it unless it is complete already (silent room, source at
// the receiver) or refused for its work; false when refused.
template <class Walls, class MakeWalls>
bool Generate(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize, int length,
              int earlyLength, float* left, float* right, double cap, MakeWalls makeWalls)
{
    if (!StartResponse(receiver, source, length, left, right))
        return true;
    Lattice lattice;
    if (!LatticeFor(length, roomSize, cap, lattice))
        return !UsableRoom(roomSize);
    const Walls walls = makeWalls(lattice, static_cast<double>(run.rate) / SOUND_SPEED);
    if (!LateWorkAccepted(Estimate(lattice, receiver, source, roomSize, length, walls)))
        return false;
    GenerateImages(run, receiver, source, roomSize, length, earlyLength, left, right, lattice, walls);
    return true;
}
} // namespace

bool GenerateScalarImages(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize,
                          const float* coefficients, int length, int earlyLength, float* left, float* right)
{
    return Generate<ScalarWalls>(run, receiver, source, roomSize, length, earlyLength, left, right, INFINITY,
                                 [&](const Lattice& lattice, double scale) {
                                     return ScalarWalls(coefficients, MaxCount(lattice), earlyLength <= 0, scale);
                                 });
}

bool GenerateFilteredImages(const ImageRun& run, CPosition receiver, CVector3 source, CVector3 roomSize,
                            float* const* filters, int filterCount, int filterLength, int length,
                            int earlyLength, float* left, float* right)
{
    return Generate<FilteredWalls>(run, receiver, source, roomSize, length, earlyLength, left, right, filterCount,
                                   [&](const Lattice&, double scale) {
                                       return FilteredWalls(filters, filterCount, filterLength, scale);
                                   });
}
