/*
 * Checks CRoomModel, which stores room size, listener, ears and source in samples rather than
 * metres. It also holds six reflection coefficients, a band table with designed wall filters, and
 * an optional head model. Each setter converts its input and raises changed only when a stored
 * value really differs; facing and the head model never count. CopyFrom follows another model's
 * geometry and band table but designs its own filters at its own length. RecordingHead keeps the
 * last request so that forwarding to a head model can be checked.
 */
#include "engine/CHRIR.h"
#include "engine/CHRIRModel.h"
#include "engine/CRoomModel.h"
#include "engine/SoundSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// One three-band table shared by the tests that design wall filters.
const float kFreq[3] = {250, 1000, 4000};
const float kGain[3] = {0.8f, 0.6f, 0.4f};

// Records the last request and answers with a two-tap pair.
class RecordingHead : public CHRIRModel
{
public:
    float azimuth = 0, elevation = 0, distance = 0, gain = 0;
    double rate = 0;
    // Frees whatever arrays the record holds and installs two taps, the first equal to the gain. A
    // caller that sees count 2 therefore knows the head model answered.
    float GetNearestHRIR(float az, float el, float d, float g, double r, CHRIR* out) override
    {
        azimuth = az, elevation = el, distance = d, gain = g, rate = r;
        delete[] out->left;
        delete[] out->right;
        out->left = new float[2]{g, 1.0f};
        out->right = new float[2]{g, 2.0f};
        out->count = 2;
        return 0.25f;
    }
    float GetInterpolatedHRIR(float, float, float, float, double, CHRIR*) override { return 0; }
};

float Samples(double metres, double rate = 44100.0)
{
    // Metres are rounded to float first, as the setters receive floats. At 44100 Hz, 5 m becomes
    // 44100 times 5 over SOUND_SPEED samples.
    return static_cast<float>(rate * static_cast<float>(metres) / SOUND_SPEED);
}

TEST(CRoomModel, NewModelHoldsTheDefaults)
{
    CRoomModel room;
    // A new model starts with a change pending, with defaults already in samples, and with no band
    // table, wall filters, room response or head model.
    EXPECT_EQ(room.changed, 1);
    EXPECT_EQ(room.rate, 44100.0f);
    EXPECT_EQ(room.roomX, 100.0f);
    EXPECT_EQ(room.roomY, 100.0f);
    EXPECT_EQ(room.roomZ, 100.0f);
    for (const CPosition* p : {&room.listener, &room.leftEar, &room.rightEar}) {
        EXPECT_EQ(p->x, 66.0f);
        EXPECT_EQ(p->y, 50.0f);
        EXPECT_EQ(p->z, 50.0f);
    }
    EXPECT_EQ(room.sourceX, 33.0f);
    EXPECT_EQ(room.sourceY, 50.0f);
    EXPECT_EQ(room.sourceZ, 50.0f);
    EXPECT_EQ(room.minOrder, 2);
    for (float r : room.reflect)
        EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(room.bandCount, 0);
    EXPECT_EQ(room.wallFilterCount, 0);
    // 65 is the default length that the filter designs below are expected to use.
    EXPECT_EQ(room.wantedFilterLength, 65);
    EXPECT_EQ(room.roomLeft, nullptr);
    EXPECT_EQ(room.roomLength, 0);
    EXPECT_EQ(room.headModel, nullptr);
}

TEST(CRoomModel, SettersConvertMetresAndFlagOnlyRealChanges)
{
    CRoomModel room;
    room.SetRoomSize(5.0f, 4.0f, 3.0f);
    EXPECT_EQ(room.roomX, Samples(5.0));
    EXPECT_EQ(room.roomY, Samples(4.0));
    EXPECT_EQ(room.roomZ, Samples(3.0));
    room.SetListener(2.0f, 1.5f, 1.2f, 7.0f, -4.0f);
    room.SetSourcePosition(3.0f, 2.5f, 1.7f);
    room.SetReflection(0.9f, 0.8f, 0.7f);
    EXPECT_EQ(room.listener.x, Samples(2.0));
    // Facing is stored as given; 7 is not wrapped into one turn.
    EXPECT_EQ(room.listener.direction.azimuth, 7.0f); // stored unwrapped
    EXPECT_EQ(room.listener.direction.elevation, -4.0f);
    EXPECT_EQ(room.sourceZ, Samples(1.7));
    // SetReflection's three arguments land in reflect[3] to reflect[5]; the lower entries are not
    // asserted here.
    EXPECT_EQ(room.reflect[3], 0.9f);
    EXPECT_EQ(room.reflect[4], 0.8f);
    EXPECT_EQ(room.reflect[5], 0.7f);

    // The same values again, and a facing change: no change pending.
    room.changed = 0;
    // Repeating the same values, changing only the facing and attaching a head model must all
    // leave changed at 0.
    room.SetSampleRate(44100.0f);
    room.SetRoomSize(5.0f, 4.0f, 3.0f);
    room.SetListener(2.0f, 1.5f, 1.2f, 0.5f, 0.1f);
    room.SetSourcePosition(3.0f, 2.5f, 1.7f);
    room.SetReflection(0.9f, 0.8f, 0.7f);
    room.SetMinOrder(2);
    RecordingHead head;
    room.SetHeadModel(&head);
    EXPECT_EQ(room.changed, 0);

    struct Case {
        const char* name;
        void (*set)(CRoomModel&);
    };
    // Each case alters one stored value. A NaN coefficient must be flagged like any other new
    // value.
    const Case cases[] = {
        {"rate", [](CRoomModel& r) { r.SetSampleRate(48000.0f); }},
        {"height", [](CRoomModel& r) { r.SetRoomSize(5.0f, 4.0f, 3.1f); }},
        {"listener z", [](CRoomModel& r) { r.SetListener(2.0f, 1.5f, 1.3f, 0.5f, 0.1f); }},
        {"source x", [](CRoomModel& r) { r.SetSourcePosition(3.1f, 2.5f, 1.7f); }},
        {"ceiling", [](CRoomModel& r) { r.SetReflection(0.9f, 0.8f, 0.6f); }},
        {"NaN", [](CRoomModel& r) { r.SetReflection(0.9f, std::numeric_limits<float>::quiet_NaN(), 0.7f); }},
        {"order", [](CRoomModel& r) { r.SetMinOrder(3); }},
    };
    // Each setter must flag its change. Calling it again, then restoring every value, returns the
    // model to the baseline, and changed is cleared at the top of the next case.
    for (const Case& c : cases) {
        room.changed = 0;
        c.set(room);
        EXPECT_NE(room.changed, 0) << c.name;
        c.set(room);
        room.SetReflection(0.9f, 0.8f, 0.7f);
        room.SetSampleRate(44100.0f);
        room.SetRoomSize(5.0f, 4.0f, 3.0f);
        room.SetListener(2.0f, 1.5f, 1.2f, 0.5f, 0.1f);
        room.SetSourcePosition(3.0f, 2.5f, 1.7f);
        room.SetMinOrder(2);
    }
}

TEST(CRoomModel, EarsLieAcrossTheLineToTheSource)
{
    CRoomModel room;
    room.SetListener(2.0f, 2.0f, 1.5f, 1.0f, 0.0f);
    // Half the ear spacing: 0.0725 m converted to samples at the default rate.
    const double half = 44100.0 * 0.0725 / SOUND_SPEED;
    struct Case {
        float sx, sy;
    };
    for (const Case& c : {Case{3.0f, 3.0f}, Case{2.0f, 0.5f}, Case{-1.0f, 2.5f}, Case{2.0f, 2.0f}}) {
        room.SetSourcePosition(c.sx, c.sy, 1.0f);
        const double lx = room.leftEar.x - room.listener.x, ly = room.leftEar.y - room.listener.y;
        const double rx = room.rightEar.x - room.listener.x, ry = room.rightEar.y - room.listener.y;
        EXPECT_NEAR(std::hypot(lx, ly), half, 1e-4);
        EXPECT_NEAR(lx, -rx, 1e-4);
        EXPECT_NEAR(ly, -ry, 1e-4);
        EXPECT_EQ(room.leftEar.z, room.listener.z);
        EXPECT_EQ(room.rightEar.z, room.listener.z);
        EXPECT_EQ(room.leftEar.direction.azimuth, 0.0f);
        const double sx = room.sourceX - room.listener.x, sy = room.sourceY - room.listener.y;
        // The tolerance is 1e-2 samples because the ear positions are stored as floats.
        EXPECT_NEAR(lx * sx + ly * sy, 0.0, 1e-2) << "at right angles to the source line";
        if (sx != 0.0 || sy != 0.0) {
            EXPECT_GT(rx * sy - ry * sx, 0.0) << "right ear on the right, facing the source";
        }
    }
    // Source at the listener: atan2(0, 0) = 0, ears along x.
    EXPECT_FLOAT_EQ(room.leftEar.x, static_cast<float>(room.listener.x - half));
    EXPECT_FLOAT_EQ(room.rightEar.x, static_cast<float>(room.listener.x + half));
    EXPECT_EQ(room.leftEar.y, room.listener.y);
}

TEST(CRoomModel, EarPositionsRoundOnlyTheAngleToFloat)
{
    // Points whose coordinates differ in magnitude: their differences are not floats.
    struct Case {
        float lx, ly, sx, sy;
    };
    // The last case puts the source on the listener, where atan2(0, 0) gives 0.
    for (const Case& c : {Case{0.037f, 1.0f, 0.55f, 2.5f}, Case{0.037f, 1.0f, 0.803f, 2.5f},
                          Case{0.037f, 1.0f, 0.645f, 2.5f}, Case{2.0f, 2.0f, 2.0f, 2.0f}}) {
        CRoomModel room;
        room.SetListener(c.lx, c.ly, 1.5f, 0.0f, 0.0f);
        room.SetSourcePosition(c.sx, c.sy, 1.0f);
        // The angle is atan2 of the x difference over the y difference, taken in double and
        // rounded once to float. The ear positions are then computed in double from that float
        // angle and rounded, so EXPECT_EQ can demand exact equality.
        const auto a = static_cast<float>(std::atan2(static_cast<double>(room.sourceX) - room.listener.x,
                                                     static_cast<double>(room.sourceY) - room.listener.y));
        const double d = 44100.0 * 0.0725 / SOUND_SPEED;
        const double cosA = std::cos(static_cast<double>(a)), sinA = std::sin(static_cast<double>(a));
        EXPECT_EQ(room.leftEar.x, static_cast<float>(room.listener.x - d * cosA)) << c.lx << " " << c.sx;
        EXPECT_EQ(room.leftEar.y, static_cast<float>(room.listener.y + d * sinA)) << c.lx << " " << c.sx;
        EXPECT_EQ(room.rightEar.x, static_cast<float>(room.listener.x + d * cosA)) << c.lx << " " << c.sx;
        EXPECT_EQ(room.rightEar.y, static_cast<float>(room.listener.y - d * sinA)) << c.lx << " " << c.sx;
    }
}

TEST(CRoomModel, ReflectionSwitchesBetweenBandTableAndScalarWalls)
{
    CRoomModel room;
    // A three-band table designs more than one wall filter.
    room.SetBandGains(3, kFreq, kGain);
    ASSERT_EQ(room.bandCount, 3);
    const int filters = room.wallFilterCount;
    ASSERT_GT(filters, 1);

    // Zero coefficients keep the band table and its filters.
    room.SetReflection(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(room.bandCount, 3);
    EXPECT_EQ(room.wallFilterCount, filters);
    EXPECT_EQ(room.reflect[0], 0.0f);

    // A non-zero coefficient drops them; the band arrays stay allocated.
    room.changed = 0;
    const float* kept = room.bandFreq;
    // A non-zero coefficient while wall filters exist switches to scalar walls. bandCount and
    // wallFilterCount go to 0 and changed is set, but bandFreq keeps the same array.
    room.SetReflection(0.0f, 0.3f, 0.0f);
    EXPECT_EQ(room.bandCount, 0);
    EXPECT_EQ(room.wallFilterCount, 0);
    EXPECT_EQ(room.changed, 1);
    EXPECT_EQ(room.bandFreq, kept);

    // Without wall filters a non-zero coefficient leaves bandCount alone.
    room.bandCount = 2;
    // bandCount is set by hand with no wall filters present, to show that the scalar path resets
    // it only when filters exist.
    room.SetReflection(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(room.bandCount, 2);
    // Cleared so the next SetBandGains sees a count different from its own and redesigns.
    room.bandCount = 0;

    // The same table again reallocates (its count differs from 0) and redesigns.
    room.SetBandGains(3, kFreq, kGain);
    EXPECT_EQ(room.bandCount, 3);
    EXPECT_EQ(room.wallFilterCount, filters);
}

TEST(CRoomModel, SameBandTableWithoutPendingChangeDoesNotRedesign)
{
    CRoomModel room;
    room.SetBandGains(3, kFreq, kGain);
    room.changed = 0;
    // The address of filter 1 shows whether the filters were redesigned.
    float* first = room.wallFilter[1];
    // The same table with no change pending: nothing is reallocated and changed stays 0.
    room.SetBandGains(3, kFreq, kGain);
    EXPECT_EQ(room.changed, 0);
    EXPECT_EQ(room.wallFilter[1], first);

    // A change left pending by another setter redesigns.
    room.SetSampleRate(48000.0f);
    room.SetBandGains(3, kFreq, kGain);
    // The pending rate change forces a new design, so filter 1 gets a new address.
    EXPECT_NE(room.wallFilter[1], first);
}

TEST(CRoomModel, CopyFromFollowsTheOtherModelAndDesignsItsOwnFilters)
{
    CRoomModel document;
    RecordingHead head;
    document.SetSampleRate(48000.0f);
    document.SetRoomSize(6.0f, 5.0f, 3.0f);
    document.SetListener(2.0f, 3.0f, 1.5f, 0.7f, 0.2f);
    document.SetSourcePosition(4.0f, 1.0f, 1.2f);
    document.SetReflection(0.8f, 0.6f, 0.4f);
    document.SetBandGains(3, kFreq, kGain);
    document.SetHeadModel(&head);
    // The source model asks for 31 taps, and the copy must not take this value.
    document.wantedFilterLength = 31;

    CRoomModel copy;
    // The band table is copied into the copy's own arrays, so bandFreq differs. Filters are
    // designed at the copy's length of 65, and the head model pointer is shared.
    copy.CopyFrom(document);
    EXPECT_EQ(copy.rate, 48000.0f);
    EXPECT_EQ(copy.roomY, document.roomY);
    EXPECT_EQ(copy.listener.direction.azimuth, 0.7f);
    EXPECT_EQ(copy.sourceX, document.sourceX);
    EXPECT_EQ(copy.leftEar.x, document.leftEar.x);
    EXPECT_EQ(copy.rightEar.y, document.rightEar.y);
    EXPECT_EQ(copy.headModel, &head);
    EXPECT_EQ(copy.reflect[5], 0.4f);
    ASSERT_EQ(copy.bandCount, 3);
    EXPECT_NE(copy.bandFreq, document.bandFreq);
    EXPECT_EQ(copy.wantedFilterLength, 65); // its own length
    EXPECT_EQ(copy.wallFilterLength, 65);
    EXPECT_GT(copy.wallFilterCount, 1);

    // Only the head model, the minimum order or the facing differ: no change.
    copy.changed = 0;
    CRoomModel other;
    other.CopyFrom(document);
    other.SetHeadModel(nullptr);
    other.minOrder = 3;
    other.SetListener(2.0f, 3.0f, 1.5f, -1.0f, 0.0f);
    // CopyFrom still takes the head model, minimum order and facing from other, yet leaves changed
    // at 0.
    copy.CopyFrom(other);
    EXPECT_EQ(copy.changed, 0);
    EXPECT_EQ(copy.headModel, nullptr);
    EXPECT_EQ(copy.minOrder, 3);
    EXPECT_EQ(copy.listener.direction.azimuth, -1.0f);
}

#ifdef ORVANTA_SERVER
// Asked lengths are clamped to 31..511, and an even length rounds up to the next odd one: 30 gives
// 31, 32 gives 33 and 512 gives 511. The int extremes give the bounds. The call returns 0 and
// raises changed only when the result differs from the default 65.
TEST(CRoomModel, WallFilterLengthIsLimitedAndMadeOdd)
{
    const struct {
        int asked, wanted;
    } cases[] = {{0, 31}, {-5, 31}, {30, 31}, {31, 31}, {32, 33}, {64, 65}, {65, 65},
                 {510, 511}, {511, 511}, {512, 511}, {1000, 511}, {-2147483647 - 1, 31}, {2147483647, 511}};
    for (const auto& c : cases) {
        CRoomModel model;
        model.changed = 0;
        EXPECT_EQ(model.SetWallFilterLength(c.asked), 0);
        EXPECT_EQ(model.wantedFilterLength, c.wanted) << c.asked;
        EXPECT_EQ(model.changed, c.wanted != 65 ? 1 : 0) << c.asked;
    }
}

TEST(CRoomModel, WallFilterLengthReachesTheNextDesignOnly)
{
    CRoomModel model;
    model.SetSampleRate(44100.0f);
    model.SetBandGains(3, kFreq, kGain);
    EXPECT_EQ(model.wallFilterLength, 65);

    // 100 rounds up to 101, but only the next BuildWallFilters designs at that length.
    model.SetWallFilterLength(100);
    EXPECT_EQ(model.wantedFilterLength, 101);
    EXPECT_EQ(model.wallFilterLength, 65); // recorded, not yet designed
    model.BuildWallFilters();
    EXPECT_EQ(model.wallFilterLength, 101);

    // The same length again raises no change.
    model.changed = 0;
    model.SetWallFilterLength(101);
    EXPECT_EQ(model.changed, 0);

    // Copies keep their own length.
    CRoomModel copy;
    copy.CopyFrom(model);
    EXPECT_EQ(copy.wantedFilterLength, 65);
}
#endif

TEST(CRoomModel, ReflectionHRIRFromTheHeadModelOrAOneTapGain)
{
    CRoomModel room;
    room.SetSampleRate(22050.0f);
    CHRIR out;
    // Without a head model the reflection is one tap equal to the gain on both ears, with zero
    // delays and the direction recorded; the distance 3.25 plays no part.
    room.GetReflectionHRIR(0.5f, -0.2f, 3.25, 0.125, &out);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.left[0], 0.125f);
    EXPECT_EQ(out.right[0], 0.125f);
    EXPECT_EQ(out.left[3], 0.0f); // four entries allocated
    EXPECT_EQ(out.leftDelay, 0.0f);
    EXPECT_EQ(out.rightDelay, 0.0f);
    EXPECT_EQ(out.azimuth, 0.5f);
    EXPECT_EQ(out.elevation, -0.2f);

    RecordingHead head;
    room.SetHeadModel(&head);
    // With a head model, the request is forwarded with the distance narrowed to float and the
    // model's rate, and the answer is the head's two-tap pair.
    room.GetReflectionHRIR(0.5f, -0.2f, 3.25, 0.125, &out);
    EXPECT_EQ(head.azimuth, 0.5f);
    EXPECT_EQ(head.elevation, -0.2f);
    EXPECT_EQ(head.distance, 3.25f);
    EXPECT_EQ(head.gain, 0.125f);
    EXPECT_EQ(head.rate, 22050.0);
    EXPECT_EQ(out.count, 2);
}
} // namespace
