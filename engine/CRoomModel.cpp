/*
 * Keeps the room scene in samples and derives binaural room responses from it by the image-source
 * method, recomputing them only on demand. Setters store through Update, which raises `changed`;
 * GetRoomResponse and GetEarlyResponse rebuild the held roomLeft/roomRight arrays only when
 * `changed` is set, a response is pending or the length differs, and then copy them out. A band
 * table becomes a family of wall filters, and the filtered image path is taken whenever bandCount
 * is nonzero. BeginRoomResponse, LateWork::Compute and FinishRoomResponse split the same late
 * computation so that its heavy middle runs on a copy; MatchLateLevel then scales the held tail
 * once to the early response's level.
 */
#include "engine/CRoomModel.h"

#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"
#include "engine/FirDesign.h"
#include "engine/ImageResponse.h"
#include "engine/ImageSource.h"
#include "engine/SlowWorkProbe.h"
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
    // A changed count frees and nulls both arrays so that fresh ones of capacity entries are made
    // below; with an equal count the arrays and their contents are kept. Capacity can exceed
    // count, as when GetEarlyResponse asks for 0 taps on a 1-entry array.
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

// Wall filters whose largest tap falls below this are inaudible and end the family.
constexpr float kWallFilterFloor = 0.0003f;

// Samples in the first 50 ms: the early response and the window of the late level match.
int EarlySamples(float rate)
{
    // At 44100 Hz this gives 0.05 * 44100 = 2205 samples. A NaN rate fails both comparisons, so it
    // gives 0 like a non-positive or huge rate does.
    const double samples = rate * 0.05;
    return samples > 0.0 && samples < 1e9 ? static_cast<int>(samples) : 0;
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
    // The product is formed in double and only the result is rounded to float. The rate current at
    // the call is used, so values converted earlier are not rescaled by a later SetSampleRate.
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
    // Clamping comes first and the OR then forces the length odd: 64 becomes 65, 100 becomes 101,
    // 600 becomes 511. The new length only takes effect when BuildWallFilters next copies it into
    // wallFilterLength.
    length = std::clamp(length, 31, 511) | 1;
    if (length != wantedFilterLength)
        changed = 1;
    wantedFilterLength = length;
    return 0;
}
#endif

void CRoomModel::DeleteWallFilters()
{
    // Entries are nulled after freeing, so neither the destructor nor a later build frees them a
    // second time.
    for (int k = 0; k < wallFilterCount; ++k) {
        delete[] wallFilter[k];
        wallFilter[k] = nullptr;
    }
    wallFilterCount = 0;
}

void CRoomModel::SetReflection(float wall, float floor, float ceiling)
{
    // Only nonzero scalars displace the band filters; all-zero scalars leave them in place.
    // Setting bandCount to 0 sends Recompute and BeginRoomResponse down the scalar path, and
    // `changed` is raised explicitly because the new scalars may equal the old ones.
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
    // The arrays are reallocated (zeroed) only when the count differs; Update then raises
    // `changed` for each entry that differs. Both input arrays must hold bandCount entries.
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
    // `changed` may already be raised by earlier setters, so the walls can be redesigned even when
    // the table itself is unchanged.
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
    // d is 0.0725 m in samples, the distance from the head's centre to each ear. The direction to
    // the source is (sin a, cos a), and the ears sit at plus and minus d along the perpendicular
    // (cos a, -sin a). Example: with the source straight along +y, dx = 0 gives a = 0, so the ears
    // land at listener.x minus and plus d with y unchanged.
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
    // Going through Update raises `changed` only for values that differ; headModel and minOrder
    // are taken without raising it. The positions are copied before UpdateEars so the ears follow
    // the new ones, and the walls are designed with this model's own wantedFilterLength.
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
    ReflectionHRIR(headModel, rate, azimuth, elevation, distance, gain, out);
}

void CRoomModel::BuildWallFilters()
{
    if (bandCount == 0)
        return;
    // The design points are the band points plus one at 0, which takes the first band's gain, and
    // one at Nyquist with gain 0. Frequencies are normalised to Nyquist, so 1000 Hz at 44100 Hz
    // becomes 1000 / 22050 ≈ 0.045; values above 1 are cut to 1, and band gains are held to
    // 0..0.99.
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
    // Filter 0 is a unit impulse, so the direct order passes unfiltered. Filter k is designed from
    // each point's gain raised to the k-th power; a gain of 0.5 gives 0.5, 0.25 and 0.125 for k =
    // 1, 2 and 3. The family stops at kMaxWallFilters or at the first filter whose peak falls
    // under the floor.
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
            // The filter that is too quiet is freed and not counted, so wallFilterCount covers
            // only the kept filters.
            delete[] taps;
            return;
        }
        wallFilter[k] = taps;
        wallFilterCount = k + 1;
    }
}

ImageRun CRoomModel::Run()
{
    // The image run is handed a pointer to this model's generator, so generating images advances
    // the model's own random state.
    ImageRun run;
    run.rate = rate;
    run.minOrder = minOrder;
    run.random = &random;
    run.head = headModel;
    return run;
}

void CRoomModel::ComputeImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                                      const float* coefficients, int length, int earlyLength, float* left,
                                      float* right)
{
    GenerateScalarImages(Run(), receiver, source, roomSize, coefficients, length, earlyLength, left, right);
}

void CRoomModel::ComputeFilteredImageResponse(CPosition receiver, CVector3 source, CVector3 roomSize,
                                              float* const* wallFilters, int filterCount, int filterLength,
                                              int length, int earlyLength, float* left, float* right)
{
    GenerateFilteredImages(Run(), receiver, source, roomSize, wallFilters, filterCount, filterLength, length,
                           earlyLength, left, right);
}

void CRoomModel::Recompute(int length, int earlyLength)
{
    // Clearing the flags first marks the held response as current for this length. Only leftEar
    // goes in as the receiver position, and the ReachSlowWork label follows earlyLength.
    changed = 0;
    lateMatched = 0;
    responsePending = false;
    roomLength = length;
    delete[] roomLeft;
    delete[] roomRight;
    roomLeft = nullptr;
    roomRight = nullptr;
    roomLeft = new float[length]();
    roomRight = new float[length]();
    ReachSlowWork(earlyLength > 0 ? "early response" : "late response");
    const CVector3 source(sourceX, sourceY, sourceZ);
    const CVector3 size(roomX, roomY, roomZ);
    if (bandCount > 0)
        ComputeFilteredImageResponse(leftEar, source, size, wallFilter, wallFilterCount, wallFilterLength, length,
                                     earlyLength, roomLeft, roomRight);
    else
        ComputeImageResponse(leftEar, source, size, reflect, length, earlyLength, roomLeft, roomRight);
}

CRoomModel::LateWork::~LateWork()
{
    delete[] left;
    delete[] right;
}

void CRoomModel::LateWork::Compute(const std::atomic<bool>* cancel)
{
    // Compute reads only the values copied by BeginRoomResponse, with its own generator and an
    // early length of 0. refused is set when the generator returns false.
    ReachSlowWork("late response");
    delete[] left;
    delete[] right;
    left = nullptr;
    right = nullptr;
    left = new float[static_cast<std::size_t>(length)]();
    right = new float[static_cast<std::size_t>(length)]();
    ImageRun run;
    run.rate = rate;
    run.minOrder = minOrder;
    run.random = &random;
    run.cancel = cancel;
    if (filterCount > 0)
        refused = !GenerateFilteredImages(run, receiver, source, size, filters.data(), filterCount, filterLength,
                                          length, 0, left, right);
    else
        refused = !GenerateScalarImages(run, receiver, source, size, coefficients, length, 0, left, right);
}

bool CRoomModel::LateWork::Quick() const
{
    // With filters in use, null coefficients are passed. A response that is not accepted counts as
    // quick because it is refused and computes nothing.
    const ImageWork work =
        EstimateLateWork(receiver, source, size, filterCount > 0 ? nullptr : coefficients, filterCount, rate, length);
    return !LateWorkAccepted(work) || LateWorkQuick(work);
}

bool CRoomModel::BeginRoomResponse(int length, LateWork& work)
{
    length = std::max(length, 0);
    // When the held response is stale, `changed` is cleared and responsePending set. While the
    // work runs, GetRoomResponse and GetEarlyResponse therefore recompute in place rather than
    // return the old arrays.
    if (changed == 0 && !responsePending && roomLeft != nullptr && roomLength == length)
        return false;
    changed = 0;
    responsePending = true;
    work.length = length;
    work.rate = rate;
    work.minOrder = minOrder;
    // Copying the generator state lets Compute produce the same bits that GetRoomResponse would.
    work.random = random;
    work.receiver = leftEar;
    work.source = CVector3(sourceX, sourceY, sourceZ);
    work.size = CVector3(roomX, roomY, roomZ);
    std::copy(std::begin(reflect), std::end(reflect), work.coefficients);
    work.filterCount = bandCount > 0 ? wallFilterCount : 0;
    work.filterLength = wallFilterLength;
    work.filterTaps.clear();
    work.filters.clear();
    if (work.filterCount > 0) {
        const auto taps = static_cast<std::size_t>(std::max(wallFilterLength, 0));
        // The taps go into one contiguous vector, and the pointers are taken only after its final
        // resize, so they stay valid. Example: 3 filters of 65 taps fill 195 floats, with pointers
        // at 0, 65 and 130.
        work.filterTaps.resize(taps * static_cast<std::size_t>(wallFilterCount));
        for (int k = 0; k < wallFilterCount; ++k)
            std::copy(wallFilter[k], wallFilter[k] + taps, work.filterTaps.begin() + static_cast<std::ptrdiff_t>(k * taps));
        for (int k = 0; k < wallFilterCount; ++k)
            work.filters.push_back(work.filterTaps.data() + k * taps);
    }
    return true;
}

void CRoomModel::FinishRoomResponse(LateWork& work)
{
    // The old arrays leave with the work, to be freed by its owner; `changed` stays as the
    // setters since BeginRoomResponse left it.
    std::swap(roomLeft, work.left);
    std::swap(roomRight, work.right);
    // lateMatched is cleared so that the fresh tail gets its single level match.
    roomLength = work.length;
    random = work.random;
    lateMatched = 0;
    responsePending = false;
}

bool CRoomModel::LateResponseAccepted(int length) const
{
    const CVector3 source(sourceX, sourceY, sourceZ);
    const CVector3 size(roomX, roomY, roomZ);
    const ImageWork work = EstimateLateWork(leftEar, source, size, bandCount > 0 ? nullptr : reflect,
                                            wallFilterCount, rate, std::max(length, 0));
    // An estimate that is not usable counts as accepted.
    return !work.usable || LateWorkAccepted(work);
}

int CRoomModel::GetRoomResponse(int length, float* left, float* right)
{
    length = std::max(length, 0);
    // Negative lengths become 0. The caller's arrays must hold length entries each.
    if (changed != 0 || responsePending || roomLeft == nullptr || roomLength != length)
        Recompute(length, 0);
    std::copy(roomLeft, roomLeft + length, left);
    std::copy(roomRight, roomRight + length, right);
    return 0;
}

int CRoomModel::GetEarlyResponse(CHRIR* out)
{
    // c is the 50 ms window (2205 at 44100 Hz). m keeps the arrays at least one entry long, so the
    // record's count can be 0 while its arrays hold one. The held response is shared with
    // GetRoomResponse, so alternating between the two lengths recomputes on each call.
    const int c = EarlySamples(rate);
    const int m = c == 0 ? 1 : c;
    PrepareRecord(out, c, m);
    if (changed != 0 || responsePending || roomLeft == nullptr || roomLength != m)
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
    // When no first-order filter exists, the length is still at least 1 so the record is never
    // empty. The returned n is the tap count, and the left and right taps are equal.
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
    // t is the early record's count capped at the 50 ms window. A window longer than the held
    // response returns before lateMatched is set, so a later call can still match.
    const int t = early == nullptr ? 0 : std::max(std::min(early->count, EarlySamples(rate)), 0);
    if (t > roomLength)
        return;
    if (lateMatched)
        return; // matched already since the last recomputation
    lateMatched = 1;
    double f = 1.0;
    if (t > 0 && early->left != nullptr && early->right != nullptr) {
        const double target = ComputeRMS(early->left, t) + ComputeRMS(early->right, t);
        // f is the ratio of the two summed ComputeRMS values over the first t samples. Example:
        // early 0.2 + 0.2 = 0.4 against held 0.1 + 0.1 = 0.2 gives f = 2. A level of 0, or an
        // infinite or NaN ratio, keeps f at 1.
        const double level = ComputeRMS(roomLeft, t) + ComputeRMS(roomRight, t);
        // Nothing arrives within the window: there is no level to match, keep the tail as it is.
        if (level > 0.0 && std::isfinite(target / level))
            f = target / level;
    }
    for (int i = 0; i < roomLength; ++i) {
        // The first t samples are zeroed, leaving that window to the early response, and only the
        // rest is scaled.
        if (i < t) {
            roomLeft[i] = 0.0f;
            roomRight[i] = 0.0f;
        } else {
            roomLeft[i] = static_cast<float>(roomLeft[i] * f);
            roomRight[i] = static_cast<float>(roomRight[i] * f);
        }
    }
}
