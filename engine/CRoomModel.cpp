#include "engine/CRoomModel.h"

#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"
#include "engine/FirDesign.h"
#include "engine/ImageSource.h"
#include "engine/SoundSpeed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Makes out a response of count taps with zero delays, keeping its arrays when the count is
// unchanged; new arrays hold capacity entries.
void PrepareRecord(CHRIR* out, int count, int capacity)
{
    if (out->count != count) {
        delete[] out->left;
        delete[] out->right;
        out->left = nullptr;
        out->right = nullptr;
    }
    out->leftDelay = 0.0f;
    out->rightDelay = 0.0f;
    out->count = count;
    if (out->left == nullptr)
        out->left = new float[capacity];
    if (out->right == nullptr)
        out->right = new float[capacity];
}

// Lattices beyond this many cells (rooms a fraction of a metre wide for a long response) would
// keep the GUI thread busy for minutes; such responses are refused.
constexpr double kMaxCells = 134217728.0; // 2^27

// Wall filters whose largest tap falls below this are inaudible and end the family.
constexpr float kWallFilterFloor = 0.0003f;

// The polar method's deviates stay below sqrt(-2 ln 2^-62) = 9.3 in magnitude (the smallest
// accepted squared radius is 2^-62). An image farther than this many samples beyond the response
// is dropped whatever its jitter, so its draws need not form the deviates.
constexpr double kJitterReach = 16.0;

double Jitter(CRandom& random)
{
#ifdef ORVANTA_SERVER
    return random.Gaussian();
#else
    return random.Gaussian(0.0, 1.0);
#endif
}

// Cells on each side of the receiver's own cell along one axis: enough for every image that can
// arrive within length samples, at most cap.
double CellRange(int length, float size, double cap)
{
    const double n = static_cast<float>(length) / (2.0 * size) + 1.0;
    return std::min(n, cap);
}

bool UsableRoom(CVector3 size)
{
    return size.x > 0.0f && size.y > 0.0f && size.z > 0.0f && std::isfinite(size.x) &&
        std::isfinite(size.y) && std::isfinite(size.z);
}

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

// One image delay: the distance rounded with a Gaussian jitter, truncated towards zero; negative
// when the image cannot be written (at or beyond the response, or before its start).
int JitteredDelay(double distance, double jitter, int length)
{
    const double delay = distance + 0.5 + jitter;
    return delay < length ? static_cast<int>(delay) : -1;
}

// Lower bounds, per cell index along one axis, of the distance from the receiver to that cell's
// two image coordinates.
std::vector<double> AxisReach(int n, float size, float source, float receiver)
{
    std::vector<double> reach(2 * static_cast<std::size_t>(n) + 1);
    for (int i = -n; i <= n; ++i) {
        const double offset = 2.0 * i * static_cast<double>(size);
        const double plus = std::fabs(offset + source - receiver);
        const double minus = std::fabs(offset - source - receiver);
        reach[i + n] = std::min(plus, minus);
    }
    return reach;
}

// Samples in the first 50 ms: the early response and the window of the late level match.
int EarlySamples(float rate)
{
    const double samples = rate * 0.05;
    return samples > 0.0 && samples < 1e9 ? static_cast<int>(samples) : 0;
}

struct Lattice {
    int nx = 0;
    int ny = 0;
    int nz = 0;
};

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
} // namespace

CRoomModel::~CRoomModel()
{
    delete[] bandFreq;
    delete[] bandGain;
    delete[] roomLeft;
    delete[] roomRight;
    DeleteWallFilters();
}

float CRoomModel::ToSamples(float metres) const
{
    return static_cast<float>(static_cast<double>(rate) * metres / SOUND_SPEED);
}

void CRoomModel::Update(float& field, float value)
{
    if (!(field == value))
        changed = 1;
    field = value;
}

void CRoomModel::SetSampleRate(float newRate)
{
    Update(rate, newRate);
}

void CRoomModel::SetRoomSize(float width, float depth, float height)
{
    Update(roomX, ToSamples(width));
    Update(roomY, ToSamples(depth));
    Update(roomZ, ToSamples(height));
}

#ifdef ORVANTA_SERVER
int CRoomModel::SetWallFilterLength(int length)
{
    length = std::clamp(length, 31, 511) | 1;
    if (length != wantedFilterLength)
        changed = 1;
    wantedFilterLength = length;
    return 0;
}
#endif

void CRoomModel::DeleteWallFilters()
{
    for (int k = 0; k < wallFilterCount; ++k) {
        delete[] wallFilter[k];
        wallFilter[k] = nullptr;
    }
    wallFilterCount = 0;
}

void CRoomModel::SetReflection(float wall, float floor, float ceiling)
{
    if ((wall != 0.0f || floor != 0.0f || ceiling != 0.0f) && wallFilterCount > 0) {
        // Scalar walls replace the frequency-dependent ones; the band arrays stay for reuse.
        DeleteWallFilters();
        bandCount = 0;
        changed = 1;
    }
    for (int i = 0; i < 4; ++i)
        Update(reflect[i], wall);
    Update(reflect[4], floor);
    Update(reflect[5], ceiling);
}

void CRoomModel::CopyBandTable(int count, const float* frequencies, const float* gains)
{
    count = std::max(count, 0);
    if (count != bandCount) {
        delete[] bandFreq;
        delete[] bandGain;
        bandFreq = new float[count]();
        bandGain = new float[count]();
        bandCount = count;
        changed = 1;
    }
    for (int i = 0; i < bandCount; ++i) {
        Update(bandFreq[i], frequencies[i]);
        Update(bandGain[i], gains[i]);
    }
}

void CRoomModel::SetBandGains(int count, const float* frequencies, const float* gains)
{
    CopyBandTable(count, frequencies, gains);
    if (changed)
        BuildWallFilters();
}

void CRoomModel::SetListener(float x, float y, float z, float azimuth, float elevation)
{
    Update(listener.x, ToSamples(x));
    Update(listener.y, ToSamples(y));
    Update(listener.z, ToSamples(z));
    // The facing does not enter the room responses.
    listener.direction.azimuth = azimuth;
    listener.direction.elevation = elevation;
    UpdateEars();
}

void CRoomModel::SetSourcePosition(float x, float y, float z)
{
    Update(sourceX, ToSamples(x));
    Update(sourceY, ToSamples(y));
    Update(sourceZ, ToSamples(z));
    UpdateEars();
}

void CRoomModel::SetMinOrder(int order)
{
    if (order != minOrder)
        changed += 1;
    minOrder = order;
}

void CRoomModel::SetHeadModel(CHRIRModel* model)
{
    headModel = model;
}

void CRoomModel::UpdateEars()
{
    // The ear axis stands at right angles to the line towards the source point. The differences
    // are formed in double; only the angle is rounded to float.
    const double dx = static_cast<double>(sourceX) - listener.x;
    const double dy = static_cast<double>(sourceY) - listener.y;
    const float a = static_cast<float>(std::atan2(dx, dy));
    const double d = static_cast<double>(rate) * 0.0725 / SOUND_SPEED;
    const double c = std::cos(static_cast<double>(a));
    const double s = std::sin(static_cast<double>(a));
    leftEar.x = static_cast<float>(listener.x - d * c);
    leftEar.y = static_cast<float>(listener.y + d * s);
    leftEar.z = listener.z;
    rightEar.x = static_cast<float>(listener.x + d * c);
    rightEar.y = static_cast<float>(listener.y - d * s);
    rightEar.z = listener.z;
}

void CRoomModel::CopyFrom(const CRoomModel& other)
{
    Update(rate, other.rate);
    Update(roomX, other.roomX);
    Update(roomY, other.roomY);
    Update(roomZ, other.roomZ);
    Update(listener.x, other.listener.x);
    Update(listener.y, other.listener.y);
    Update(listener.z, other.listener.z);
    listener.direction.azimuth = other.listener.direction.azimuth;
    listener.direction.elevation = other.listener.direction.elevation;
    Update(sourceX, other.sourceX);
    Update(sourceY, other.sourceY);
    Update(sourceZ, other.sourceZ);
    UpdateEars();
    headModel = other.headModel;
    minOrder = other.minOrder;
    for (int i = 0; i < 6; ++i)
        Update(reflect[i], other.reflect[i]);
    CopyBandTable(other.bandCount, other.bandFreq, other.bandGain);
    if (changed)
        BuildWallFilters();
}

void CRoomModel::GetReflectionHRIR(float azimuth, float elevation, double distance, double gain, CHRIR* out)
{
    if (headModel != nullptr) {
        headModel->GetNearestHRIR(azimuth, elevation, static_cast<float>(distance), static_cast<float>(gain),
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

void CRoomModel::BuildWallFilters()
{
    if (bandCount == 0)
        return;
    const int points = bandCount + 2;
    std::vector<float> frequency(points);
    std::vector<float> gain(points);
    frequency[0] = 0.0f;
    gain[0] = bandGain[0];
    for (int i = 1; i <= bandCount; ++i) {
        frequency[i] = static_cast<float>(bandFreq[i - 1] / (static_cast<double>(rate) * 0.5));
        if (frequency[i] > 1.0f)
            frequency[i] = 1.0f;
        gain[i] = bandGain[i - 1];
        if (gain[i] < 0.0f)
            gain[i] = 0.0f;
        if (gain[i] > 0.99f)
            gain[i] = 0.99f;
    }
    frequency[points - 1] = 1.0f;
    gain[points - 1] = 0.0f;

    DeleteWallFilters();
    wallFilterLength = wantedFilterLength;
    wallFilter[0] = new float[wallFilterLength]();
    wallFilter[0][0] = 1.0f;
    wallFilterCount = 1;

    std::vector<float> raised(points);
    for (int k = 1; k < kMaxWallFilters; ++k) {
        for (int i = 0; i < points; ++i)
            raised[i] = static_cast<float>(std::pow(static_cast<double>(gain[i]), k));
        auto* taps = new float[wallFilterLength];
        DesignFIR(wallFilterLength - 1, frequency.data(), raised.data(), points, taps);
        float peak = 0.0f;
        for (int i = 0; i < wallFilterLength; ++i)
            peak = std::max(peak, std::fabs(taps[i]));
        if (peak < kWallFilterFloor) {
            delete[] taps;
            return;
        }
        wallFilter[k] = taps;
        wallFilterCount = k + 1;
    }
}

namespace {
// Frequency-independent walls: each image is attenuated by the powers of the six coefficients.
class ScalarWalls
{
public:
    ScalarWalls(const float* coefficients, int maxCount)
    {
        // Powers by reflection count, each rounded to float as the gains are formed from them.
        for (int j = 0; j < 6; ++j) {
            power[j].resize(static_cast<std::size_t>(maxCount) + 1);
            for (int n = 0; n <= maxCount; ++n)
                power[j][n] = static_cast<float>(std::pow(static_cast<double>(coefficients[j]), n));
        }
    }

    bool Drops(int) const { return false; }

    double Gain(const int counts[6]) const
    {
        double gain = power[0][counts[0]];
        for (int j = 1; j < 6; ++j)
            gain *= power[j][counts[j]];
        return gain;
    }

    void Early(CRoomModel& model, CHRIR& scratch, const CDirection& direction, double distance,
               double scale, const int counts[6], int, int l, int r, int length, float* left, float* right)
    {
        model.GetReflectionHRIR(direction.azimuth, direction.elevation, distance / scale, Gain(counts), &scratch);
        AddTaps(scratch, l, r, length, left, right);
    }

    void Late(double distance, double scale, const int counts[6], int, int l, int r, int, float* left,
              float* right)
    {
        const auto v = static_cast<float>(Gain(counts) * scale / distance);
        left[l] += v;
        right[r] += v;
    }

private:
    std::vector<float> power[6];
};

// Walls given as FIR filters by reflection order; the filter of an image's order carries its losses.
class FilteredWalls
{
public:
    FilteredWalls(float* const* filters, int count, int length) : filters(filters), count(count), length(length) {}

    bool Drops(int order) const { return order >= count; }

    void Early(CRoomModel& model, CHRIR& scratch, const CDirection& direction, double distance,
               double scale, const int*, int order, int l, int r, int total, float* left, float* right)
    {
        model.GetReflectionHRIR(direction.azimuth, direction.elevation, distance / scale, 1.0, &scratch);
        scratch.ConvolveFilter(filters[order], length);
        AddTaps(scratch, l, r, total, left, right);
    }

    void Late(double distance, double scale, const int*, int order, int l, int r, int total, float* left,
              float* right)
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
};

// The image method common to both kinds of wall: every image of every cell draws its two jitters,
// then the tests decide whether, and how, it is written.
template <class Walls>
void GenerateImages(CRoomModel& model, CPosition receiver, CVector3 source, CVector3 roomSize, int length,
                    int earlyLength, float* left, float* right, double cap, Walls& walls)
{
    std::fill(left, left + std::max(length, 0), 0.0f);
    std::fill(right, right + std::max(length, 0), 0.0f);
    if (ImageDistance(receiver.GetPosition(), source) < 0.5) {
        // The source at the ear: a unit impulse, no images.
        if (length > 0)
            left[0] = right[0] = 1.0f;
        return;
    }
    Lattice lattice;
    if (!LatticeFor(length, roomSize, cap, lattice))
        return;

    const double scale = static_cast<double>(model.rate) / SOUND_SPEED;
    const std::vector<double> reachX = AxisReach(lattice.nx, roomSize.x, source.x, receiver.x);
    const std::vector<double> reachY = AxisReach(lattice.ny, roomSize.y, source.y, receiver.y);
    const std::vector<double> reachZ = AxisReach(lattice.nz, roomSize.z, source.z, receiver.z);
    const double far = length + kJitterReach;
    CHRIR scratch;
    double distance[8];
    CDirection direction[8];
    for (int nx = -lattice.nx; nx <= lattice.nx; ++nx) {
        for (int ny = -lattice.ny; ny <= lattice.ny; ++ny) {
            for (int nz = -lattice.nz; nz <= lattice.nz; ++nz) {
                const double rx = reachX[nx + lattice.nx];
                const double ry = reachY[ny + lattice.ny];
                const double rz = reachZ[nz + lattice.nz];
                if (rx * rx + ry * ry + rz * rz >= far * far) {
                    // Every image of the cell lies beyond the response: only the draws remain.
                    for (int draw = 0; draw < 16; ++draw)
                        model.random.SkipGaussian();
                    continue;
                }
                const CVector3 cell(static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz));
                // Only early images need their directions.
                if (earlyLength > 0)
                    ComputeCellImages(receiver, source, roomSize, cell, distance, direction);
                else
                    ComputeCellDistances(receiver, source, roomSize, cell, distance);
                for (int k = 0; k < 8; ++k) {
                    const double d = distance[k];
                    if (d >= far) {
                        model.random.SkipGaussian();
                        model.random.SkipGaussian();
                        continue;
                    }
                    const double g1 = Jitter(model.random);
                    const double g2 = Jitter(model.random);
                    const int l = JitteredDelay(d, g1, length);
                    const int r = JitteredDelay(d, g2, length);
                    const int counts[6] = {std::abs(nx - ((k >> 2) & 1)), std::abs(nx),
                                           std::abs(ny - ((k >> 1) & 1)), std::abs(ny),
                                           std::abs(nz - (k & 1)), std::abs(nz)};
                    const int order = counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5];
                    // A delay beyond the response or, after a wild jitter, before its start drops
                    // the image in both ears.
                    if (order < model.minOrder || l < 0 || r < 0 || walls.Drops(order))
                        continue;
                    if (l < earlyLength && r < earlyLength)
                        walls.Early(model, scratch, direction[k], d, scale, counts, order, l, r, length, left, right);
                    else
                        walls.Late(d, scale, counts, order, l, r, length, left, right);
                }
            }
        }
    }
    HighPassResponse(left, length, model.rate);
    HighPassResponse(right, length, model.rate);
}
} // namespace

void CRoomModel::ComputeImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                                      const float* coefficients, int length, int earlyLength, float* left,
                                      float* right)
{
    Lattice lattice;
    const int maxCount = LatticeFor(length, roomSize, INFINITY, lattice)
        ? std::max({lattice.nx, lattice.ny, lattice.nz}) + 1
        : 0;
    ScalarWalls walls(coefficients, maxCount);
    GenerateImages(*this, receiver, source, roomSize, length, earlyLength, left, right, INFINITY, walls);
}

void CRoomModel::ComputeFilteredImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                                              float* const* wallFilters, int filterCount, int filterLength,
                                              int length, int earlyLength, float* left, float* right)
{
    FilteredWalls walls(wallFilters, filterCount, filterLength);
    GenerateImages(*this, receiver, source, roomSize, length, earlyLength, left, right, filterCount, walls);
}

void CRoomModel::Recompute(int length, int earlyLength)
{
    changed = 0;
    lateMatched = 0;
    roomLength = length;
    delete[] roomLeft;
    delete[] roomRight;
    roomLeft = nullptr;
    roomRight = nullptr;
    roomLeft = new float[length]();
    roomRight = new float[length]();
    const CVector3 source(sourceX, sourceY, sourceZ);
    const CVector3 size(roomX, roomY, roomZ);
    if (bandCount > 0)
        ComputeFilteredImageResponse(leftEar, source, size, wallFilter, wallFilterCount, wallFilterLength, length,
                                     earlyLength, roomLeft, roomRight);
    else
        ComputeImageResponse(leftEar, source, size, reflect, length, earlyLength, roomLeft, roomRight);
}

int CRoomModel::GetRoomResponse(int length, float* left, float* right)
{
    length = std::max(length, 0);
    if (changed != 0 || roomLeft == nullptr || roomLength != length)
        Recompute(length, 0);
    std::copy(roomLeft, roomLeft + length, left);
    std::copy(roomRight, roomRight + length, right);
    return 0;
}

int CRoomModel::GetEarlyResponse(CHRIR* out)
{
    const int c = EarlySamples(rate);
    const int m = c == 0 ? 1 : c;
    PrepareRecord(out, c, m);
    if (changed != 0 || roomLeft == nullptr || roomLength != m)
        Recompute(m, c);
    std::copy(roomLeft, roomLeft + m, out->left);
    std::copy(roomRight, roomRight + m, out->right);
    return 0;
}

int CRoomModel::GetWallFilter(CHRIR* out)
{
    // Without a first-order filter (none designed, or it fell below audibility) a reflection is
    // silent: zero taps of the family's length.
    const bool present = wallFilterCount >= 2;
    const int n = present ? wallFilterLength : std::max(wallFilterLength, 1);
    PrepareRecord(out, n, n);
    for (int i = 0; i < n; ++i) {
        out->left[i] = present ? wallFilter[1][i] : 0.0f;
        out->right[i] = out->left[i];
    }
    return n;
}

void CRoomModel::MatchLateLevel(const CHRIR* early)
{
    const int t = early == nullptr ? 0 : std::max(std::min(early->count, EarlySamples(rate)), 0);
    if (t > roomLength)
        return;
    if (lateMatched)
        return; // matched already since the last recomputation
    lateMatched = 1;
    double f = 1.0;
    if (t > 0 && early->left != nullptr && early->right != nullptr) {
        const double target = ComputeRMS(early->left, t) + ComputeRMS(early->right, t);
        const double level = ComputeRMS(roomLeft, t) + ComputeRMS(roomRight, t);
        // Nothing arrives within the window: there is no level to match, keep the tail as it is.
        if (level > 0.0 && std::isfinite(target / level))
            f = target / level;
    }
    for (int i = 0; i < roomLength; ++i) {
        if (i < t) {
            roomLeft[i] = 0.0f;
            roomRight[i] = 0.0f;
        } else {
            roomLeft[i] = static_cast<float>(roomLeft[i] * f);
            roomRight[i] = static_cast<float>(roomRight[i] * f);
        }
    }
}
