/*
 * Tests the room-response generators, mostly by comparing CRoomModel's output bit for bit with
 * Reference, a direct transcription of the image method seeded alike and drawing the same deviates
 * in the same order. SameState then compares where each generator ended up. Other tests cover when
 * the held response is reused or recomputed, and the 50 ms early response. They also cover
 * matching the late level to the early one, rooms without volume and zero lengths, and decay time
 * against Eyring's formula. The last group covers the split Begin, Compute and Finish path with
 * its refusals, quick work and cancellation.
 */
#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"
#include "engine/CRoomModel.h"
#include "engine/ImageResponse.h"
#include "engine/ImageSource.h"
#include "engine/SoundSpeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;

// Returns one standard normal deviate; the two branches cover the two Gaussian signatures the
// build flag selects.
double Draw(CRandom& random)
{
#ifdef ORVANTA_SERVER
    return random.Gaussian();
#else
    return random.Gaussian(0.0, 1.0);
#endif
}

// A head whose taps carry the request, so that directions, distances and gains all show in the
// response.
class EchoHead : public CHRIRModel
{
public:
    // Replaces out's arrays with three taps that encode the arguments. Left holds the gain, 0.01 x
    // azimuth and 0.001 x distance; right holds half the gain, 0.01 x elevation and -0.001 x
    // distance. Any error in direction, distance or gain therefore changes the response. It
    // deletes out's old arrays first, so out must hold arrays from new[] or null.
    float GetNearestHRIR(float az, float el, float d, float g, double, CHRIR* out) override
    {
        delete[] out->left;
        delete[] out->right;
        out->left = new float[3]{g, 0.01f * az, 0.001f * d};
        out->right = new float[3]{0.5f * g, 0.01f * el, -0.001f * d};
        out->count = 3;
        out->leftDelay = 99.0f; // never used by the room model
        return 0.0f;
    }
    // Leaves out untouched and returns 0.
    float GetInterpolatedHRIR(float, float, float, float, double, CHRIR*) override { return 0.0f; }
};

// Left and right each hold length samples once Reference has filled them.
struct Response {
    std::vector<float> left, right;
    int negative = 0; // images dropped for a delay before the start
};

// A direct transcription of the image method, for frequency-independent walls (filters null) or
// wall filters.
Response Reference(CRandom& random, float rate, CHRIRModel* head, CPosition receiver, CVector3 s, CVector3 size,
                   const float* c, float* const* filters, int filterCount, int filterLength, int length,
                   int earlyLength)
{
    // Geometry here is measured in samples, not metres: sizes divide the sample length directly
    // and distances index the output.
    Response out;
    out.left.assign(length, 0.0f);
    out.right.assign(length, 0.0f);
    // Samples per metre, so dist / scale is a distance in metres and scale / dist is a 1/r gain in
    // metres.
    const double scale = rate / SOUND_SPEED;
    // Cells to each side along x that can arrive within length samples, since one cell spans 2 *
    // size. For example, length 700 with size.x 30 gives 700 / 60 + 1 = 12.67, truncated to 12, so
    // x runs from -12 to 12.
    const int nx = static_cast<int>(static_cast<float>(length) / (2.0 * size.x) + 1);
    const int ny = static_cast<int>(static_cast<float>(length) / (2.0 * size.y) + 1);
    const int nz = static_cast<int>(static_cast<float>(length) / (2.0 * size.z) + 1);
    // With wall filters, orders at or past filterCount are skipped anyway, so the lattice is
    // capped at filterCount cells per side.
    const int cx = filters ? std::min(nx, filterCount) : nx;
    const int cy = filters ? std::min(ny, filterCount) : ny;
    const int cz = filters ? std::min(nz, filterCount) : nz;
    for (int x = -cx; x <= cx; ++x)
        for (int y = -cy; y <= cy; ++y)
            for (int z = -cz; z <= cz; ++z) {
                // Each cell yields eight images, one per mirroring of x, y and z. Bits 4, 2 and 1
                // of k select which axes are mirrored, as the ordering test below checks.
                double dist[8];
                CDirection dir[8];
                ComputeCellImages(receiver, s, size, CVector3(x, y, z), dist, dir);
                for (int k = 0; k < 8; ++k) {
                    // Two deviates are drawn for every image, left before right, before any image
                    // is dropped. The generator's final state therefore depends only on the
                    // lattice size: sixteen draws per cell.
                    const double g1 = Draw(random);
                    const double g2 = Draw(random);
                    // The delay is the distance rounded to the nearest sample plus unit jitter.
                    // The int cast truncates toward zero, so a sum in (-1, 0) lands at index 0 and
                    // only sums at or below -1 come out negative.
                    const int l = static_cast<int>(dist[k] + 0.5 + g1);
                    const int r = static_cast<int>(dist[k] + 0.5 + g2);
                    // The reflection count on each of the six walls, two per axis, matched to
                    // c[j]. For example, x = 1 with bit 4 set gives |1 - 1| = 0 and |1| = 1: one
                    // reflection, on the second x wall only.
                    const int n[6] = {std::abs(x - (k >> 2 & 1)), std::abs(x), std::abs(y - (k >> 1 & 1)),
                                      std::abs(y), std::abs(z - (k & 1)), std::abs(z)};
                    const int order = n[0] + n[1] + n[2] + n[3] + n[4] + n[5];
                    // Order 0 (the direct path) and order 1 (single reflections) are left out of
                    // this response. These checks run before the negative test, so negative counts
                    // only images that would otherwise have been kept.
                    if (order < 2 || l >= length || r >= length || (filters && order >= filterCount))
                        continue;
                    if (l < 0 || r < 0) {
                        ++out.negative;
                        continue;
                    }
                    double gain = 1.0;
                    // Scalar walls multiply coefficient^reflections over all six walls. Each
                    // factor is rounded to float, and the generators must reproduce that rounding
                    // bit for bit.
                    if (!filters)
                        for (int j = 0; j < 6; ++j)
                            gain *= static_cast<float>(std::pow(static_cast<double>(c[j]), n[j]));
                    // An image counts as early only when both ears fall inside earlyLength. Early
                    // taps get no 1/r factor here; the distance goes to the head model instead,
                    // and without a head the tap is the bare gain.
                    if (l < earlyLength && r < earlyLength) {
                        CHRIR h;
                        if (head) {
                            head->GetNearestHRIR(dir[k].azimuth, dir[k].elevation, static_cast<float>(dist[k] / scale),
                                                 static_cast<float>(gain), rate, &h);
                        } else {
                            h.count = 1;
                            h.left = new float[1]{static_cast<float>(gain)};
                            h.right = new float[1]{static_cast<float>(gain)};
                        }
                        // Filtered walls keep a gain of 1; the filter for this order carries the
                        // wall attenuation and is convolved into the head response.
                        if (filters)
                            h.ConvolveFilter(filters[order], filterLength);
                        // The loop stops as soon as either ear would run past length, so both ears
                        // lose the same trailing taps.
                        for (int i = 0; i < h.count && l + i < length && r + i < length; ++i) {
                            out.left[l + i] += h.left[i];
                            out.right[r + i] += h.right[i];
                        }
                    } else if (!filters) {
                        const auto v = static_cast<float>(gain * scale / dist[k]);
                        out.left[l] += v;
                        out.right[r] += v;
                    } else {
                        // Late filtered image: the order's filter, scaled by 1/r, is laid down
                        // from each ear's delay.
                        for (int i = 0; i < filterLength && l + i < length && r + i < length; ++i) {
                            const auto v = static_cast<float>(filters[order][i] * scale / dist[k]);
                            out.left[l + i] += v;
                            out.right[r + i] += v;
                        }
                    }
                }
            }
    // The high-pass comes last, which delays the whole response by one sample (see
    // HighPassDelaysByOneSample).
    HighPassResponse(out.left.data(), length, rate);
    HighPassResponse(out.right.data(), length, rate);
    return out;
}

// True when two generators will deliver the same outputs from here on.
bool SameState(CRandom a, CRandom b)
{
    // a and b are copies, so the check does not advance the caller's generators. Agreement over
    // 700 outputs is taken as equal state.
    for (int i = 0; i < 700; ++i)
        if (a.Next() != b.Next())
            return false;
    return true;
}

// One reflection coefficient per wall, indexed as n[j] in Reference.
const float kCoefficients[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
// Band centres in hertz and their gains, used to build wall filters through SetBandGains.
const float kOctaves[7] = {125, 250, 500, 1000, 2000, 4000, 8000};
const float kOctaveGains[7] = {0.9f, 0.85f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};

TEST(RoomResponse, CellImagesMirrorTheSourceInOrder)
{
    CPosition receiver(3.0f, 4.0f, 5.0f);
    receiver.direction.azimuth = 0.25f;
    const CVector3 source(1.0f, 2.0f, 3.0f), size(10.0f, 20.0f, 30.0f);
    double distance[8];
    CDirection direction[8];
    // Cell (1, -1, 0) of a 10 x 20 x 30 room is offset by 2 * size * cell = (20, -40, 0).
    ComputeCellImages(receiver, source, size, CVector3(1.0f, -1.0f, 0.0f), distance, direction);
    for (int k = 0; k < 8; ++k) {
        // A mirrored component is the negated source coordinate. For example, k = 4 mirrors x
        // only, giving x = 20 - 1 = 19.
        const double x = 20.0 + ((k & 4) ? -1.0 : 1.0);
        const double y = -40.0 + ((k & 2) ? -2.0 : 2.0);
        const double z = (k & 1) ? -3.0 : 3.0;
        const double dx = x - 3.0, dy = y - 4.0, dz = z - 5.0;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_FLOAT_EQ(static_cast<float>(distance[k]), static_cast<float>(d)) << k;
        // Azimuth is measured from +y toward +x, less the receiver's facing of 0.25. Only the low
        // side needs wrapping, because atan2 minus 0.25 cannot exceed pi.
        double az = std::atan2(dx, dy) - 0.25;
        if (az < -kPi)
            az += 2 * kPi;
        EXPECT_NEAR(direction[k].azimuth, az, 1e-6) << k;
        EXPECT_NEAR(direction[k].elevation, std::asin(dz / d), 1e-6) << k;
    }
    double only[8];
    // ComputeCellDistances must give exactly the distances ComputeCellImages gives, without the
    // directions.
    ComputeCellDistances(receiver, source, size, CVector3(1.0f, -1.0f, 0.0f), only);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(only[k], distance[k]);
}

TEST(RoomResponse, HighPassDelaysByOneSample)
{
    std::vector<float> h(5, 0.0f);
    h[0] = 1.0f;
    // A unit impulse passes at full size but one sample late, followed by a small negative tail.
    // The tail values fix the filter's coefficients at 44.1 kHz.
    HighPassResponse(h.data(), 5, 44100.0f);
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[1], 1.0f);
    EXPECT_NEAR(h[2], -0.0143467, 2e-7);
    EXPECT_NEAR(h[3], -0.0143381, 2e-7);
}

TEST(RoomResponse, GeneratorsMatchADirectTranscription)
{
    // This model only builds the wall filters from octave gains; its own response is never
    // computed.
    CRoomModel filters;
    filters.SetBandGains(7, kOctaves, kOctaveGains);
    EchoHead head;
    struct Case {
        const char* name;
        bool filtered;
        CHRIRModel* head;
        int length, early;
    };
    // An early length of 0 makes every image late, an early length equal to the length makes every
    // image early, and the rest mix both kinds.
    const Case cases[] = {
        {"late, scalar", false, nullptr, 700, 0},
        {"early, scalar", false, &head, 400, 400},
        {"mixed, scalar, no head", false, nullptr, 500, 200},
        {"late, filtered", true, nullptr, 700, 0},
        {"mixed, filtered", true, &head, 400, 250},
    };
    CPosition receiver(10.0f, 12.0f, 8.0f);
    receiver.direction.azimuth = 0.3f; // the generators take the receiver pose as given
    const CVector3 source(21.0f, 31.5f, 14.25f), size(30.0f, 40.0f, 25.0f);
    for (const Case& c : cases) {
        CRoomModel room;
        room.SetSampleRate(32000.0f);
        room.SetHeadModel(c.head);
        // Both generators get the same seed, so Reference draws exactly the deviates the model
        // draws.
        room.random.Seed(11);
        CRandom random;
        random.Seed(11);
        // The buffers start at 5, so any sample the generator fails to write shows up as a
        // mismatch.
        std::vector<float> left(c.length, 5.0f), right(c.length, 5.0f);
        if (c.filtered)
            room.ComputeFilteredImageResponse(receiver, source, size, filters.wallFilter, filters.wallFilterCount,
                                              filters.wallFilterLength, c.length, c.early, left.data(), right.data());
        else
            room.ComputeImageResponse(receiver, source, size, kCoefficients, c.length, c.early, left.data(),
                                      right.data());
        const Response expected =
            Reference(random, 32000.0f, c.head, receiver, source, size, kCoefficients,
                      c.filtered ? filters.wallFilter : nullptr, filters.wallFilterCount, filters.wallFilterLength,
                      c.length, c.early);
        EXPECT_EQ(left, expected.left) << c.name;
        EXPECT_EQ(right, expected.right) << c.name;
        EXPECT_TRUE(SameState(room.random, random)) << c.name;
        // Index 0 stays zero because of the high-pass's one-sample delay, and the maximum check
        // shows the response is not silent.
        EXPECT_EQ(left[0], 0.0f) << c.name;
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.0f) << c.name;
    }
}

TEST(RoomResponse, EveryCellDrawsSixteenDeviatesLeftBeforeRight)
{
    // A long response in a small room: most cells lie wholly beyond it.
    CRoomModel room;
    room.SetRoomSize(1.0f, 1.5f, 2.0f);
    room.SetListener(0.4f, 0.6f, 1.1f, 0.0f, 0.0f);
    room.SetSourcePosition(0.7f, 1.2f, 0.5f);
    room.random.Seed(5);
    CRandom random;
    random.Seed(5);
    const int length = 3000;
    std::vector<float> left(length), right(length);
    room.GetRoomResponse(length, left.data(), right.data());
    // GetRoomResponse must match a single-receiver transcription placed at the left ear for both
    // channels, with the model's room size, source and coefficients taken as given.
    const Response expected = Reference(random, room.rate, nullptr, room.leftEar, CVector3(room.sourceX, room.sourceY, room.sourceZ),
                                        CVector3(room.roomX, room.roomY, room.roomZ), room.reflect, nullptr, 0, 0, length, 0);
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
    EXPECT_TRUE(SameState(room.random, random));

    CRandom counted;
    counted.Seed(5);
    // Cells per axis are 2n + 1, with n computed as in Reference.
    const auto cells = [&](float size) { return 2 * static_cast<int>(length / (2.0 * size) + 1) + 1; };
    // Sixteen deviates per cell (eight images times two ears).
    const long total = 16L * cells(room.roomX) * cells(room.roomY) * cells(room.roomZ);
    // Drawing exactly that many on a fresh generator and matching its state shows that cells
    // beyond the response still consume their draws.
    for (long i = 0; i < total; ++i)
        Draw(counted);
    EXPECT_TRUE(SameState(room.random, counted));
}

TEST(RoomResponse, SourceAtTheEarGivesAUnitImpulseWithoutDraws)
{
    CRoomModel room;
    room.random.Seed(3);
    CRandom untouched;
    untouched.Seed(3);
    const CPosition receiver(50.0f, 50.0f, 50.0f);
    // The buffers start at 2, so the comparison shows every sample was written: a 1 at index 0 on
    // both ears, and zero everywhere else.
    std::vector<float> left(64, 2.0f), right(64, 2.0f);
    room.ComputeImageResponse(receiver, CVector3(50.3f, 49.8f, 50.1f), CVector3(100, 100, 100), room.reflect, 64, 0,
                              left.data(), right.data());
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    EXPECT_EQ(left, impulse);
    EXPECT_EQ(right, impulse);
    // No deviate was drawn for this case.
    EXPECT_TRUE(SameState(room.random, untouched));

    // A length of 0 has no index 0: nothing is written.
    room.ComputeImageResponse(receiver, CVector3(50.3f, 49.8f, 50.1f), CVector3(100, 100, 100), room.reflect, 0, 0,
                              nullptr, nullptr);
    room.ComputeImageResponse(receiver, CVector3(10.0f, 20.0f, 30.0f), CVector3(100, 100, 100), room.reflect, 0, 0,
                              nullptr, nullptr);
    float sentinel[2] = {7.0f, 7.0f};
    // Zero and negative lengths both return 0 and leave the buffer alone.
    EXPECT_EQ(room.GetRoomResponse(0, sentinel, sentinel), 0);
    EXPECT_EQ(room.GetRoomResponse(-5, sentinel, sentinel), 0); // taken as 0
    EXPECT_EQ(sentinel[0], 7.0f);
}

TEST(RoomResponse, ImagesJitteredBeforeTheStartAreDropped)
{
    // Source and receiver in a corner: the doubly mirrored image is about one sample away, so a
    // deviate below -2.5 puts it before index 0.
    const CPosition receiver(0.3f, 0.7f, 2.0f);
    const CVector3 source(0.2f, 0.2f, 2.0f), size(4.0f, 4.0f, 4.0f);
    const int length = 12;
    int found = 0;
    // Seeds are scanned until three reference runs have dropped at least one image; 4000 seeds
    // bound the search, and all three must be found.
    for (std::uint32_t seed = 1; seed < 4000 && found < 3; ++seed) {
        CRandom random;
        random.Seed(seed);
        const Response expected =
            Reference(random, 44100.0f, nullptr, receiver, source, size, kCoefficients, nullptr, 0, 0, length, 6);
        if (expected.negative == 0)
            continue;
        ++found;
        CRoomModel room;
        room.random.Seed(seed);
        std::vector<float> left(length), right(length);
        room.ComputeImageResponse(receiver, source, size, kCoefficients, length, 6, left.data(), right.data());
        EXPECT_EQ(left, expected.left) << seed;
        EXPECT_EQ(right, expected.right) << seed;
    }
    EXPECT_EQ(found, 3);
}

TEST(RoomResponse, RoomsWithoutVolumeGiveSilenceWithoutDraws)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covered here: a zero side, a negative side, a NaN side and a side so small that the lattice
    // bound would overflow.
    const float sizes[][3] = {{0.0f, 4.0f, 3.0f}, {5.0f, -1.0f, 3.0f}, {5.0f, 4.0f, nan}, {1e-30f, 4.0f, 3.0f}};
    for (const auto& s : sizes) {
        CRoomModel room;
        room.SetRoomSize(s[0], s[1], s[2]);
        room.SetListener(1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
        room.SetSourcePosition(2.0f, 2.0f, 1.5f);
        room.random.Seed(9);
        CRandom untouched;
        untouched.Seed(9);
        // The buffers start at 1, so every sample must be cleared to 0, with the generator left
        // untouched.
        std::vector<float> left(20000, 1.0f), right(20000, 1.0f);
        room.GetRoomResponse(20000, left.data(), right.data());
        EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 20000) << s[0] << " " << s[1];
        EXPECT_EQ(std::count(right.begin(), right.end(), 0.0f), 20000);
        EXPECT_TRUE(SameState(room.random, untouched));
    }
}

// A 5 x 4 x 3 m room with the listener and the source off its axes of symmetry.
void Scene(CRoomModel& room, float coefficient)
{
    room.SetRoomSize(5.0f, 4.0f, 3.0f);
    room.SetListener(2.0f, 1.5f, 1.2f, 0.0f, 0.0f);
    room.SetSourcePosition(3.5f, 2.8f, 1.7f);
    room.SetReflection(coefficient, coefficient, coefficient);
}

TEST(RoomResponse, HeldResponseIsReusedUntilSomethingChanges)
{
    CRoomModel room;
    Scene(room, 0.8f);
    std::vector<float> a(6000), b(6000), ar(6000), br(6000);
    room.GetRoomResponse(6000, a.data(), ar.data());
    // A completed computation clears changed, marking the held response as current.
    EXPECT_EQ(room.changed, 0);
    const CRandom before = room.random;
    // The second call must come from the held arrays: the same output and no draws.
    room.GetRoomResponse(6000, b.data(), br.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ar, br);
    EXPECT_TRUE(SameState(room.random, before));

    // Any setter marks the model changed, so the next call recomputes.
    room.SetReflection(0.7f, 0.8f, 0.8f);
    room.GetRoomResponse(6000, b.data(), br.data());
    EXPECT_NE(a, b);

    // The early response shares the held arrays: alternating recomputes each time.
    CHRIR early;
    // The early response reuses the held arrays at 2205 samples (50 ms at 44.1 kHz). The next full
    // response must therefore recompute at 6000 and draw again.
    room.GetEarlyResponse(&early);
    EXPECT_EQ(room.roomLength, 2205);
    const CRandom afterEarly = room.random;
    room.GetRoomResponse(6000, b.data(), br.data());
    EXPECT_EQ(room.roomLength, 6000);
    EXPECT_FALSE(SameState(room.random, afterEarly));
}

TEST(RoomResponse, EarlyResponseIsFiftyMillisecondsWithoutDelays)
{
    struct Case {
        float rate;
        int taps;
    };
    // Tap counts are 0.05 x rate truncated: 22050 gives 1102.5, truncated to 1102, and 10 Hz gives
    // 0.5, truncated to 0.
    for (const Case& c : {Case{44100.0f, 2205}, Case{22050.0f, 1102}, Case{48000.0f, 2400}, Case{10.0f, 0}}) {
        CRoomModel room;
        room.SetSampleRate(c.rate);
        Scene(room, 0.8f);
        CHRIR out;
        // Azimuth and leftDelay are preset to show which fields GetEarlyResponse overwrites and
        // which it leaves.
        out.azimuth = 1.25f;
        out.leftDelay = 4.0f;
        room.GetEarlyResponse(&out);
        EXPECT_EQ(out.count, c.taps);
        EXPECT_EQ(out.leftDelay, 0.0f);
        EXPECT_EQ(out.rightDelay, 0.0f);
        EXPECT_EQ(out.azimuth, 1.25f);
        ASSERT_NE(out.left, nullptr); // at least one sample even for no taps
        ASSERT_NE(out.right, nullptr);
        if (c.taps > 0) {
            // The first tap is zero because of the high-pass's one-sample delay.
            EXPECT_EQ(out.left[0], 0.0f);
        }
        const float* kept = out.left;
        room.SetReflection(0.5f, 0.5f, 0.5f);
        room.GetEarlyResponse(&out);
        EXPECT_EQ(out.left, kept) << "arrays of the same tap count are reused";
    }
}

TEST(RoomResponse, EarlyDirectionsAreInRoomAxesWhateverTheFacing)
{
    EchoHead head;
    CHRIR facingAhead, facingAside;
    // Facing 0 against facing 1.3 with elevation 0.4; with the same seed, both early responses
    // must be identical.
    for (auto [facing, out] : {std::pair{0.0f, &facingAhead}, std::pair{1.3f, &facingAside}}) {
        CRoomModel room;
        room.SetHeadModel(&head);
        Scene(room, 0.8f);
        room.SetListener(2.0f, 1.5f, 1.2f, facing, 0.4f);
        room.random.Seed(21);
        room.GetEarlyResponse(out);
    }
    EXPECT_EQ(std::vector<float>(facingAhead.left, facingAhead.left + 2205),
              std::vector<float>(facingAside.left, facingAside.left + 2205));
    EXPECT_EQ(std::vector<float>(facingAhead.right, facingAhead.right + 2205),
              std::vector<float>(facingAside.right, facingAside.right + 2205));
}

TEST(RoomResponse, WithOnlyTheUnitFilterEveryImageIsDropped)
{
    CRoomModel room;
    Scene(room, 0.8f);
    const float zeros[7] = {};
    // All-zero band gains leave a single filter. Every kept image has order 2 or more, which is at
    // or past the filter count, so each image is skipped.
    room.SetBandGains(7, kOctaves, zeros);
    ASSERT_EQ(room.wallFilterCount, 1);
    std::vector<float> left(4000, 1.0f), right(4000, 1.0f);
    room.GetRoomResponse(4000, left.data(), right.data());
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 4000);
    EXPECT_EQ(std::count(right.begin(), right.end(), 0.0f), 4000);
}

TEST(RoomResponse, SecondOrderImagesArriveWhereTheirPathsPutThem)
{
    // A narrow room: the source mirrored in both x walls (cell (1, 0, 0), image 0) is the nearest
    // image of order 2, 3 m from the listener; every other one is at least 5 m away.
    CRoomModel room;
    room.SetRoomSize(2.0f, 10.0f, 10.0f);
    room.SetListener(1.5f, 5.0f, 5.0f, 0.0f, 0.0f);
    room.SetSourcePosition(0.5f, 5.0f, 5.0f);
    room.SetReflection(0.9f, 0.9f, 0.9f);
    CHRIR early;
    room.GetEarlyResponse(&early);
    // The ears sit 0.0725 m either side of the listener along y (the source lies along -x).
    const double path = std::hypot(2 * 2.0 + 0.5 - 1.5, 0.0725);
    const double delay = path * 44100.0 / SOUND_SPEED;
    // Two wall reflections give 0.9 x 0.9. Early taps carry no 1/r factor and there is no head, so
    // this is exactly the tap.
    const float gain = static_cast<float>(static_cast<double>(0.9f) * 0.9f);
    for (const float* ear : {early.left, early.right}) {
        const int first = static_cast<int>(std::find_if(ear, ear + 2205, [](float v) { return v != 0.0f; }) - ear);
        // One sample later through the high-pass; within five deviations of the jitter.
        EXPECT_NEAR(first, delay + 1.0, 5.5);
        EXPECT_EQ(ear[first], gain);
    }
}

// Decay time from the Schroeder backward integral, fitted between -5 and -25 dB.
double DecayTime(const std::vector<float>& h, double rate)
{
    std::vector<double> energy(h.size());
    double sum = 0.0;
    for (std::size_t i = h.size(); i-- > 0;) {
        sum += static_cast<double>(h[i]) * h[i];
        energy[i] = sum;
    }
    double st = 0, sl = 0, stt = 0, stl = 0;
    int n = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double level = 10.0 * std::log10(energy[i] / energy[0]);
        if (level > -5.0 || level < -25.0)
            continue;
        const double t = i / rate;
        st += t, sl += level, stt += t * t, stl += t * level;
        ++n;
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st);
    return -60.0 / slope;
}

TEST(RoomResponse, LateDecayFollowsEyring)
{
    CRoomModel room;
    Scene(room, 0.9f);
    std::vector<float> left(65000), right(65000);
    room.GetRoomResponse(65000, left.data(), right.data());
    const double volume = 5.0 * 4.0 * 3.0;
    const double surface = 2.0 * (5.0 * 4.0 + 5.0 * 3.0 + 4.0 * 3.0);
    // The coefficients scale pressure, so the energy reflected per bounce is 0.9 squared and the
    // absorption is 0.19.
    const double absorption = 1.0 - 0.9 * 0.9;
    // Eyring's time for V = 60 m^3 and S = 94 m^2.
    const double eyring = 24.0 * std::log(10.0) * volume / (SOUND_SPEED * -surface * std::log(1.0 - absorption));
    for (const auto* ear : {&left, &right}) {
        const double measured = DecayTime(*ear, 44100.0);
        // Each ear must fall within 20% of Eyring's time.
        EXPECT_NEAR(measured, eyring, 0.2 * eyring);
    }
}

TEST(RoomResponse, LateLevelMatchesTheEarlyResponseOnce)
{
    CRoomModel room;
    Scene(room, 0.85f);
    const int length = 8000, t = 2205;
    std::vector<float> raw(length), rawRight(length);
    room.random.Seed(4);
    room.GetRoomResponse(length, raw.data(), rawRight.data());

    CHRIR early;
    // The early response is three times the raw response's first t samples, so the level ratio is
    // exactly 3.
    early.count = t;
    early.left = new float[t];
    early.right = new float[t];
    for (int i = 0; i < t; ++i) {
        early.left[i] = 3.0f * raw[i];
        early.right[i] = 3.0f * rawRight[i];
    }
    // The factor MatchLateLevel is expected to apply: the summed RMS of both early ears over the
    // summed RMS of both raw late ears, across the first t samples.
    const double f = (ComputeRMS(early.left, t) + ComputeRMS(early.right, t)) /
        (ComputeRMS(raw.data(), t) + ComputeRMS(rawRight.data(), t));
    EXPECT_NEAR(f, 3.0, 1e-6);

    // The views' sequence, twice without a change in between: matched exactly once.
    std::vector<float> first(length), firstRight(length), again(length), againRight(length);
    // Get, match, get is performed twice with no change in between; the second match must not
    // scale the held response again.
    room.GetRoomResponse(length, first.data(), firstRight.data());
    room.MatchLateLevel(&early);
    room.GetRoomResponse(length, first.data(), firstRight.data());
    room.GetRoomResponse(length, again.data(), againRight.data());
    room.MatchLateLevel(&early);
    room.GetRoomResponse(length, again.data(), againRight.data());
    for (int i = 0; i < length; ++i) {
        // A matched response has its first t samples zeroed and the rest scaled by f.
        ASSERT_EQ(first[i], i < t ? 0.0f : static_cast<float>(raw[i] * f)) << i;
        ASSERT_EQ(firstRight[i], i < t ? 0.0f : static_cast<float>(rawRight[i] * f)) << i;
    }
    EXPECT_EQ(again, first);
    EXPECT_EQ(againRight, firstRight);

    // A change recomputes, and the new response is matched again.
    room.SetReflection(0.8f, 0.85f, 0.85f);
    room.GetRoomResponse(length, raw.data(), rawRight.data());
    // The new factor g comes from the recomputed response, not from f.
    const double g = (ComputeRMS(early.left, t) + ComputeRMS(early.right, t)) /
        (ComputeRMS(raw.data(), t) + ComputeRMS(rawRight.data(), t));
    room.MatchLateLevel(&early);
    room.GetRoomResponse(length, again.data(), againRight.data());
    EXPECT_EQ(again[t + 100], static_cast<float>(raw[t + 100] * g));
    EXPECT_EQ(again[t - 1], 0.0f);
}

TEST(RoomResponse, LateLevelOfEqualLevelsOnlyClearsTheWindow)
{
    CRoomModel room;
    Scene(room, 0.85f);
    const int length = 5000, t = 2205;
    std::vector<float> raw(length), rawRight(length), out(length), outRight(length);
    room.GetRoomResponse(length, raw.data(), rawRight.data());
    CHRIR early;
    early.count = t;
    early.left = new float[t];
    early.right = new float[t];
    std::copy(raw.begin(), raw.begin() + t, early.left);
    std::copy(rawRight.begin(), rawRight.begin() + t, early.right);
    // The early copy equals the raw window, so the factor is 1 and only the window is zeroed.
    room.MatchLateLevel(&early);
    room.GetRoomResponse(length, out.data(), outRight.data());
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(out[i], i < t ? 0.0f : raw[i]) << i;
}

TEST(RoomResponse, LateLevelWithoutAReferenceLevelStaysFinite)
{
    struct Case {
        const char* name;
        float size;   // metres, cube
        int earlyTaps;
        int length;
        bool windowCleared;
    };
    // In a 40 m cube nothing arrives within 50 ms, so the reference level is zero: the window is
    // zeroed but nothing is scaled. An empty early response, or a response shorter than the
    // window, leaves the output unchanged.
    const Case cases[] = {
        {"nothing arrives within 50 ms", 40.0f, 2205, 20000, true},
        {"empty early response", 5.0f, 0, 8000, false},
        {"response shorter than the window", 5.0f, 2205, 1000, false},
    };
    for (const Case& c : cases) {
        CRoomModel room;
        room.SetRoomSize(c.size, c.size, c.size);
        room.SetListener(c.size / 2, c.size / 2, 1.5f, 0.0f, 0.0f);
        room.SetSourcePosition(c.size / 2 + 1.0f, c.size / 2 + 0.5f, 1.2f);
        room.SetReflection(0.9f, 0.9f, 0.9f);
        std::vector<float> raw(c.length), rawRight(c.length), out(c.length), outRight(c.length);
        room.GetRoomResponse(c.length, raw.data(), rawRight.data());
        CHRIR early;
        early.count = c.earlyTaps;
        // Arrays always hold at least one sample, so an early response with no taps still has
        // non-null pointers.
        early.left = new float[std::max(c.earlyTaps, 1)]();
        early.right = new float[std::max(c.earlyTaps, 1)]();
        if (c.earlyTaps > 0)
            early.left[100] = 0.5f;
        room.MatchLateLevel(&early);
        room.GetRoomResponse(c.length, out.data(), outRight.data());
        for (int i = 0; i < c.length; ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << c.name;
            ASSERT_EQ(out[i], c.windowCleared && i < 2205 ? 0.0f : raw[i]) << c.name << " " << i;
        }
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.0f) << c.name;
    }
}
} // namespace

namespace {
// Long responses in rooms a few samples wide with weak walls: most cells lie beyond the response
// or below the smallest float, so their draws are taken in bulk. Also a source and a receiver
// outside the room (the reach of the near cells then falls before it grows) and walls that
// amplify or flip the sign (no cell is judged silent). Bits and the generator's end as the
// direct transcription.
TEST(RoomResponse, PrunedLatticeMatchesTheDirectTranscription)
{
    struct Case {
        const char* name;
        CPosition receiver;
        CVector3 source;
        float coefficients[6];
        bool mostlyPruned;
    };
    // The source and receiver stay inside the 20 x 16 x 12 room in the first case and lie beyond
    // its z range in the second. The third has a coefficient above 1 and a negative one.
    const Case cases[] = {
        {"weak walls", CPosition(7.0f, 11.0f, 5.5f), CVector3(13.0f, 4.0f, 9.0f), {0.01f, 0.02f, 0.5f, 0.01f, 0.03f, 0.015f}, true},
        {"outside the room", CPosition(7.0f, 11.0f, -30.0f), CVector3(13.0f, 4.0f, 47.0f), {0.01f, 0.02f, 0.05f, 0.01f, 0.03f, 0.015f}, true},
        {"loud and negative walls", CPosition(7.0f, 11.0f, 5.5f), CVector3(13.0f, 4.0f, 9.0f), {1.01f, -0.6f, 0.5f, 0.01f, 0.03f, 0.015f}, false},
    };
    const CVector3 size(20.0f, 16.0f, 12.0f);
    const int length = 700;
    for (const Case& c : cases) {
        CRoomModel room;
        room.random.Seed(23);
        CRandom random;
        random.Seed(23);
        std::vector<float> left(length), right(length);
        room.ComputeImageResponse(c.receiver, c.source, size, c.coefficients, length, 0, left.data(), right.data());
        const Response expected =
            Reference(random, room.rate, nullptr, c.receiver, c.source, size, c.coefficients, nullptr, 0, 0, length, 0);
        EXPECT_EQ(left, expected.left) << c.name;
        EXPECT_EQ(right, expected.right) << c.name;
        EXPECT_TRUE(SameState(room.random, random)) << c.name;
        // visited counts the cells actually evaluated out of cells in the lattice; the pruned
        // cases must visit fewer than a fifth of them.
        const ImageWork work = EstimateLateWork(c.receiver, c.source, size, c.coefficients, 0, room.rate, length);
        if (c.mostlyPruned) {
            EXPECT_LT(work.visited, work.cells / 5) << c.name;
        }
    }
}

// The late response computed off the model (the lock released meanwhile) is GetRoomResponse's:
// the same bits and the generator handed on; a setter that ran meanwhile leaves it out of date.
TEST(RoomResponse, LateWorkIsGetRoomResponseInThreeSteps)
{
    CRoomModel direct, split;
    Scene(direct, 0.85f);
    Scene(split, 0.85f);
    direct.random.Seed(8);
    split.random.Seed(8);
    std::vector<float> a(9000), ar(9000), b(9000), br(9000);
    direct.GetRoomResponse(9000, a.data(), ar.data());
    CRoomModel::LateWork work;
    // Begin returns true when the held response needs work. Compute runs without touching the
    // model, and Finish installs the result and the advanced generator.
    ASSERT_TRUE(split.BeginRoomResponse(9000, work));
    work.Compute();
    split.FinishRoomResponse(work);
    EXPECT_FALSE(work.Refused());
    EXPECT_EQ(split.changed, 0);
    split.GetRoomResponse(9000, b.data(), br.data()); // current: a copy
    EXPECT_EQ(a, b);
    EXPECT_EQ(ar, br);
    EXPECT_TRUE(SameState(direct.random, split.random));
    CRoomModel::LateWork again;
    // With a current response of the same length there is nothing to begin.
    EXPECT_FALSE(split.BeginRoomResponse(9000, again));

    // A new length starts fresh work. A setter that runs between Begin and Finish still lets the
    // result be installed, but leaves changed set so that the next request recomputes.
    ASSERT_TRUE(split.BeginRoomResponse(4000, again));
    split.SetReflection(0.7f, 0.85f, 0.85f);
    again.Compute();
    split.FinishRoomResponse(again);
    EXPECT_EQ(split.roomLength, 4000);
    EXPECT_NE(split.changed, 0);
}

// A room of 1 m for a response of 65000 samples: about 1.2e8 cells, each owing sixteen draws,
// beyond what is computed; it comes out silent without a draw. A living room is computed, and so
// are the small reverberant rooms of real life.
TEST(RoomResponse, LateResponsesOfTinyRoomsAreRefused)
{
    CRoomModel tiny;
    tiny.SetRoomSize(1.0f, 1.0f, 1.0f);
    tiny.SetListener(0.4f, 0.5f, 0.6f, 0.0f, 0.0f);
    tiny.SetSourcePosition(0.7f, 0.3f, 0.4f);
    // Acceptance depends on the length: the same tiny room passes at 2000 samples and fails at
    // 65000.
    EXPECT_FALSE(tiny.LateResponseAccepted(65000));
    EXPECT_TRUE(tiny.LateResponseAccepted(2000));
    tiny.random.Seed(2);
    const CRandom before = tiny.random;
    std::vector<float> left(65000, 1.0f), right(65000, 1.0f);
    CRoomModel::LateWork work;
    // Begin still hands out work for a refused response. Compute then yields silence without
    // drawing, and Refused reports it.
    ASSERT_TRUE(tiny.BeginRoomResponse(65000, work));
    work.Compute();
    tiny.FinishRoomResponse(work);
    EXPECT_TRUE(work.Refused());
    EXPECT_EQ(std::count(tiny.roomLeft, tiny.roomLeft + 65000, 0.0f), 65000);
    EXPECT_TRUE(SameState(tiny.random, before));

    CRoomModel living;
    Scene(living, 0.9f);
    EXPECT_TRUE(living.LateResponseAccepted(65000));

    // Small rooms of real life, with the reverberation times users give them, are computed;
    // cubes of 1 m with 1.5 s are not, whatever their walls.
    struct Room {
        float w, d, h, wall, floor, ceiling, seconds, rate;
        bool accepted;
    };
    const Room rooms[] = {
        {1.5f, 1.5f, 1.2f, 0.5f, 0.5f, 0.5f, 1.0f, 44100.0f, true}, // car
        {1.5f, 1.5f, 1.2f, 0.5f, 0.5f, 0.5f, 1.0f, 96000.0f, true},
        {1.0f, 1.0f, 2.0f, 0.7f, 0.7f, 0.7f, 0.5f, 44100.0f, true}, // closet
        {1.0f, 1.0f, 2.0f, 0.7f, 0.7f, 0.7f, 0.5f, 96000.0f, true},
        {1.0f, 1.0f, 2.2f, 0.9f, 0.9f, 0.9f, 0.5f, 44100.0f, true}, // shower
        {1.0f, 1.0f, 2.2f, 0.95f, 0.9f, 0.95f, 0.8f, 44100.0f, true}, // tiled shower
        {2.0f, 2.0f, 2.5f, 0.9f, 0.9f, 0.9f, 1.0f, 44100.0f, true},   // bathroom
        {2.0f, 2.0f, 2.5f, 0.9f, 0.9f, 0.9f, 1.5f, 96000.0f, true},
        {2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.15f, 44100.0f, true}, // tiled bathroom
        {2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.2f, 44100.0f, true},
        {2.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.5f, 44100.0f, true},
        {3.0f, 2.0f, 2.5f, 0.95f, 0.9f, 0.95f, 1.5f, 44100.0f, true}, // tiled room
        {2.0f, 2.0f, 2.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f, true},   // 2 m cube
        {1.0f, 1.0f, 1.0f, 0.9f, 0.7f, 0.7f, 1.5f, 44100.0f, false},  // 1 m cubes
        {1.0f, 1.0f, 1.0f, 0.7f, 0.6f, 0.5f, 1.5f, 44100.0f, false},
        {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 1.5f, 44100.0f, false},
        {1.0f, 1.0f, 1.0f, 0.95f, 0.95f, 0.95f, 1.5f, 44100.0f, false},
    };
    for (const Room& r : rooms) {
        CRoomModel m;
        m.SetSampleRate(r.rate);
        m.SetRoomSize(r.w, r.d, r.h);
        m.SetListener(r.w * 0.4f, r.d * 0.45f, r.h * 0.5f, 0.0f, 0.0f);
        m.SetSourcePosition(r.w * 0.6f, r.d * 0.7f, r.h * 0.45f);
        m.SetReflection(r.wall, r.floor, r.ceiling);
        // The length is rate x seconds rounded to the nearest sample, capped at 65000.
        EXPECT_EQ(m.LateResponseAccepted(std::min(static_cast<int>(r.rate * r.seconds + 0.5f), 65000)), r.accepted)
            << r.w << " x " << r.d << " x " << r.h << ", walls " << r.wall << " " << r.floor << " " << r.ceiling
            << ", " << r.seconds << " s at " << r.rate;
    }
}

// Work that takes more than a few milliseconds goes to a thread of its own: a living room's
// short response is quick, a tiled bathroom's 1.2 s are not; a refused response takes no time.
TEST(RoomResponse, OnlyShortLateWorkIsQuick)
{
    struct Case {
        float w, d, h, reflect, seconds;
        bool quick;
    };
    const Case cases[] = {
        {4.0f, 3.0f, 2.5f, 0.7f, 0.05f, true},
        {4.0f, 3.0f, 2.5f, 0.7f, 0.2f, true},
        {2.0f, 2.0f, 2.5f, 0.95f, 1.2f, false},
        {6.0f, 5.0f, 3.0f, 0.7f, 1.47f, false},
        {1.0f, 1.0f, 1.0f, 0.9f, 1.5f, true}, // refused
    };
    for (const Case& c : cases) {
        CRoomModel m;
        m.SetRoomSize(c.w, c.d, c.h);
        m.SetListener(c.w * 0.4f, c.d * 0.45f, c.h * 0.5f, 0.0f, 0.0f);
        m.SetSourcePosition(c.w * 0.6f, c.d * 0.7f, c.h * 0.45f);
        m.SetReflection(c.reflect, c.reflect, c.reflect);
        CRoomModel::LateWork work;
        // Quick tells whether the work is short enough to run without a thread of its own. Refused
        // work counts as quick.
        ASSERT_TRUE(m.BeginRoomResponse(static_cast<int>(44100 * c.seconds + 0.5f), work));
        EXPECT_EQ(work.Quick(), c.quick) << c.w << " x " << c.d << " x " << c.h << ", " << c.seconds << " s";
    }
}

// A cancel flag that stays unset changes nothing; one set before the lattice is walked stops the
// work before it draws a deviate.
TEST(RoomResponse, LateWorkStopsWhenCancelled)
{
    CRoomModel direct, flagged;
    Scene(direct, 0.85f);
    Scene(flagged, 0.85f);
    direct.random.Seed(12);
    flagged.random.Seed(12);
    std::vector<float> a(9000), ar(9000);
    direct.GetRoomResponse(9000, a.data(), ar.data());
    // A flag that stays false must give the same bits and the same generator state as
    // GetRoomResponse.
    std::atomic<bool> cancel{false};
    CRoomModel::LateWork work;
    ASSERT_TRUE(flagged.BeginRoomResponse(9000, work));
    work.Compute(&cancel);
    flagged.FinishRoomResponse(work);
    EXPECT_EQ(std::vector<float>(flagged.roomLeft, flagged.roomLeft + 9000), a);
    EXPECT_EQ(std::vector<float>(flagged.roomRight, flagged.roomRight + 9000), ar);
    EXPECT_TRUE(SameState(direct.random, flagged.random));

    CRoomModel big;
    big.SetRoomSize(2.0f, 2.0f, 2.5f);
    big.SetListener(0.8f, 0.9f, 1.25f, 0.0f, 0.0f);
    big.SetSourcePosition(1.2f, 1.4f, 1.1f);
    big.SetReflection(0.95f, 0.9f, 0.95f);
    big.random.Seed(4);
    const CRandom before = big.random;
    // A flag set before Compute stops the work before any draw. The work is then reported as not
    // refused, and the generator is unchanged.
    cancel = true;
    CRoomModel::LateWork stopped;
    ASSERT_TRUE(big.BeginRoomResponse(65000, stopped));
    stopped.Compute(&cancel);
    big.FinishRoomResponse(stopped);
    EXPECT_FALSE(stopped.Refused());
    EXPECT_TRUE(SameState(big.random, before));
}
} // namespace
