/*
 * Checks that CDirection wraps azimuth and folds elevation exactly as specified, and that
 * CPosition derives pointing and relative directions from coordinates. Most tests compare a
 * constructed direction with values worked out by hand. WrapLiterally is a plain-loop model of the
 * wrap, and the large-angle tests compare against it bit for bit. The last tests cover the
 * component-wise CVector3 helpers and distances.
 */
#include "engine/CDirection.h"
#include "engine/CPosition.h"
#include "engine/CVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {
// Held in double: float angles compared against it are widened, so 3.1415927f counts as greater
// than kPi and gets stepped down.
constexpr double kPi = 3.141592653589793;

struct DirectionCase {
    float azimuth, elevation;
    // The angles expected after the constructor has wrapped and folded the inputs.
    float wantAzimuth, wantElevation;
};

TEST(CDirection, WrapsAndFoldsAsSpecified)
{
    // Elevation 2 lies past pi/2, so it folds to pi - 2 = 1.1415926 and the azimuth gains pi (0
    // becomes 3.1415927). Elevation -2 folds to -(pi - 2). Azimuth 4 wraps to 4 - 6.2831855 =
    // -2.2831855.
    const DirectionCase cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f, 3.1415927f, 1.1415926f},
        {0.0f, -2.0f, 3.1415927f, -1.1415926f},
        {0.0f, 3.1415927f, 3.1415927f, -8.742278e-08f},
        {4.0f, 0.0f, -2.2831855f, 0.0f},
        {-7.0f, 0.0f, -0.7168145f, 0.0f},
        {3.0f, 2.0f, 6.141593f, 1.1415926f}, // folded past pi and not wrapped again
        {3.1415927f, 0.0f, 3.1415927f, 0.0f}, // steps down and back up
        // -9 wraps once to -2.7168145, then folds under the lower pole; 20 wraps three times.
        {20.0f, -9.0f, ((20.0f - 6.2831855f) - 6.2831855f) - 6.2831855f + 3.1415927f,
         static_cast<float>(-kPi - (-9.0f + 6.2831855f))},
    };
    for (const auto& c : cases) {
        const CDirection d(c.azimuth, c.elevation);
        // EXPECT_FLOAT_EQ allows a few ULPs; the inputs are streamed so a failing case names
        // itself.
        EXPECT_FLOAT_EQ(d.azimuth, c.wantAzimuth) << c.azimuth << "," << c.elevation;
        EXPECT_FLOAT_EQ(d.elevation, c.wantElevation) << c.azimuth << "," << c.elevation;
    }
}

TEST(CDirection, ExactValuesOfTheFold)
{
    const CDirection d(0.0f, 3.1415927f);
    // Exact equality: the folded elevation is the double pi minus the float input, rounded to
    // float once, which is a tiny negative value.
    EXPECT_EQ(d.elevation, static_cast<float>(kPi - 3.1415927410125732));
    EXPECT_EQ(d.azimuth, 3.1415927f);
    const CDirection w(4.0f, 0.0f);
    // The wrap subtracts the float constant in float, so the result equals this float expression
    // exactly.
    EXPECT_EQ(w.azimuth, 4.0f - 6.2831855f);
}

TEST(CPosition, GetDirectionWrapsAStoredFold)
{
    CPosition p(0, 0, 0);
    // SetDirection keeps the folded azimuth 3 + pi = 6.141593 unwrapped in the stored field.
    p.SetDirection(3.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.direction.azimuth, 6.141593f);
    // GetDirection wraps on the way out: 6.141593 - 6.2831855 = -0.1415925, while the elevation
    // keeps its fold.
    const CDirection wrapped = p.GetDirection();
    EXPECT_FLOAT_EQ(wrapped.azimuth, -0.1415925f);
    EXPECT_FLOAT_EQ(wrapped.elevation, 1.1415926f);
}

// Azimuth follows atan2(x, y): +y is 0, +x is pi/2 and -x is -pi/2. Elevation comes from z over
// the distance, so (0, 1, 1) gives pi/4.
TEST(CPosition, PointAt)
{
    struct Case {
        float x, y, z;
        double azimuth, elevation;
    } const cases[] = {
        {1, 0, 0, kPi / 2, 0},
        {0, 1, 1, 0, kPi / 4},
        {0, -1, 0, kPi, 0},
        {-1, 0, 0, -kPi / 2, 0},
        {0.005f, 0.0f, 0.005f, kPi / 2, 0}, // closer than 1 cm: elevation 0
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CPosition p(0, 0, 0);
        p.PointAt(c.x, c.y, c.z);
        EXPECT_FLOAT_EQ(p.direction.azimuth, static_cast<float>(c.azimuth));
        EXPECT_FLOAT_EQ(p.direction.elevation, static_cast<float>(c.elevation));
    }
    CPosition from(1, 1, 1);
    // The target is taken relative to the pose: (1, 2, 1) - (1, 1, 1) points along +y, azimuth 0.
    from.PointAtPosition(CPosition(1, 2, 1));
    EXPECT_FLOAT_EQ(from.direction.azimuth, 0.0f);
}

TEST(CPosition, RelativeDirectionSubtractsAngles)
{
    CPosition listener(0, 0, 0);
    listener.SetDirection(0.5f, 0.25f);
    // The target along +y has absolute angles (0, 0); subtracting the pose's (0.5, 0.25) gives
    // (-0.5, -0.25).
    const CDirection ahead = listener.RelativeDirection(CPosition(0, 2, 0));
    EXPECT_FLOAT_EQ(ahead.azimuth, -0.5f);
    EXPECT_FLOAT_EQ(ahead.elevation, -0.25f);

    // At the pose's own point: minus the azimuth, elevation 0 (not minus the pose's elevation).
    const CDirection own = listener.RelativeDirection(CPosition(0, 0, 0));
    EXPECT_FLOAT_EQ(own.azimuth, -0.5f);
    EXPECT_FLOAT_EQ(own.elevation, 0.0f);

    // Wrapped into [-pi, pi] by the constructor.
    listener.SetDirection(-3.0f, 0.0f);
    // The target along +x has azimuth pi/2; pi/2 - (-3) is about 4.57, past pi, so 2 pi is
    // subtracted once.
    const CDirection behind = listener.RelativeDirection(CPosition(1, 0, 0));
    EXPECT_FLOAT_EQ(behind.azimuth, static_cast<float>(kPi / 2 + 3.0 - 2 * kPi));
}

// The wrap of the two loops, literally; only for angles where it ends quickly.
float WrapLiterally(float angle)
{
    // Each step rounds to float, as the constructor's does, so this model reproduces its exact
    // bits.
    while (angle > kPi)
        angle = angle - 6.2831855f;
    while (angle < -kPi)
        angle = angle + 6.2831855f;
    return angle;
}

TEST(CDirection, LargeAnglesEndWhereTheLoopsEnd)
{
    // Binade edges and values just beside them, up to 2^27, where a subtraction of
    // 2 pi still changes the float (the literal loops take up to 2e7 steps there).
    std::vector<float> angles;
    for (int e = 1; e < 27; ++e) {
        const float low = std::ldexp(1.0f, e);
        // For each power of two: the edge, its float neighbours, the edge plus 2 pi with its lower
        // neighbour, and one value inside the binade.
        for (float a : {low, std::nextafter(low, 0.0f), std::nextafter(low, 1e30f), low + 6.2831855f,
                        std::nextafter(low + 6.2831855f, 0.0f), low * 1.37f})
            angles.push_back(a);
    }
    // 2^27 itself still steps down: the difference falls into the finer binade below.
    angles.push_back(134217728.0f);
    for (float a : angles) {
        for (float sign : {1.0f, -1.0f}) {
            const float angle = sign * a;
            const float want = WrapLiterally(angle);
            const CDirection d(angle, 0.0f);
            EXPECT_EQ(d.azimuth, want) << angle;
            // The elevation is compared with a construction from the already-wrapped angle, so it
            // must wrap the same way before it folds.
            EXPECT_EQ(CDirection(0.0f, angle).elevation, CDirection(0.0f, want).elevation) << angle;
        }
    }
}

TEST(CDirection, EndlessAnglesReturnAtOnce)
{
    // Above 2^27 subtracting 2 pi leaves a float unchanged: the exact remainder is taken.
    for (float angle : {std::nextafter(134217728.0f, 1e30f), 1e9f, -1e30f, 3.4e38f}) {
        const CDirection d(angle, 0.0f);
        // fmod is exact, so this remainder is the true value left after removing whole 2 pi steps,
        // before the loops finish the wrap.
        const double remainder = std::fmod(static_cast<double>(angle), static_cast<double>(6.2831855f));
        EXPECT_EQ(d.azimuth, WrapLiterally(static_cast<float>(remainder))) << angle;
        EXPECT_LE(std::abs(d.azimuth), 3.1415927f) << angle;
        EXPECT_EQ(d.elevation, 0.0f);
        const CDirection e(0.0f, angle);
        EXPECT_TRUE(std::isfinite(e.elevation)) << angle;
        // A fold of even a huge elevation stays finite and within plus or minus pi/2.
        EXPECT_LE(std::abs(e.elevation), kPi / 2) << angle;
    }
    // An infinite angle has no value left: NaN, as a NaN angle stays.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float angle : {inf, -inf, nan}) {
        const CDirection az(angle, 0.5f);
        EXPECT_TRUE(std::isnan(az.azimuth)) << angle;
        // Only the broken component turns NaN; the other keeps its 0.5.
        EXPECT_EQ(az.elevation, 0.5f);
        const CDirection el(0.5f, angle);
        EXPECT_TRUE(std::isnan(el.elevation)) << angle;
        EXPECT_EQ(el.azimuth, 0.5f);
    }
    CDirection set;
    // Set applies the same handling as the constructor to both angles at once.
    set.Set(inf, -inf);
    EXPECT_TRUE(std::isnan(set.azimuth) && std::isnan(set.elevation));
}

TEST(CPosition, RelativeDirectionRoundsEachAngleBeforeTheDifference)
{
    // A fixed seed keeps the 2000 random poses and targets the same from run to run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f), angle(-3.0f, 3.0f), tilt(-1.5f, 1.5f);
    int differsFromDouble = 0;
    for (int n = 0; n < 2000; ++n) {
        CPosition listener(coordinate(rng), coordinate(rng), coordinate(rng));
        listener.SetDirection(angle(rng), tilt(rng));
        const CPosition target(coordinate(rng), coordinate(rng), coordinate(rng));
        const float dx = target.x - listener.x, dy = target.y - listener.y, dz = target.z - listener.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float azimuth = static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dy)));
        const float elevation = static_cast<float>(std::asin(static_cast<double>(dz / d)));
        // The model rounds each absolute angle to float, subtracts in float, and lets the
        // constructor wrap the difference.
        const CDirection want(azimuth - listener.direction.azimuth, elevation - listener.direction.elevation);
        const CDirection got = listener.RelativeDirection(target);
        EXPECT_EQ(got.azimuth, want.azimuth);
        EXPECT_EQ(got.elevation, want.elevation);
        // The same difference taken in double before rounding; it is counted only to show the
        // sample can tell the two forms apart.
        const float inDouble = static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dy)) -
                                                  listener.direction.azimuth);
        differsFromDouble += inDouble != azimuth - listener.direction.azimuth;
    }
    EXPECT_GT(differsFromDouble, 0); // the sample tells the two forms apart
}

TEST(CVector3, ComponentWiseOperations)
{
    // Component-wise product: (1·-1, 2·1, 3·0) = (-1, 2, 0).
    const CVector3 m = VectorMultiply(CVector3(1, 2, 3), CVector3(-1, 1, 0));
    EXPECT_EQ(m.x, -1.0f);
    EXPECT_EQ(m.y, 2.0f);
    EXPECT_EQ(m.z, 0.0f);
    const CVector3 a = VectorAdd(CVector3(1, 2, 3), CVector3(0.5f, -2, 1));
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 4.0f);
    const CVector3 p = CPosition(1, 2, 3).GetPosition();
    EXPECT_EQ(p.z, 3.0f);
#ifdef ORVANTA_SERVER
    // Differs returns 0 for identical coordinates and 1 when z differs by as little as 0.0001.
    EXPECT_EQ(p.Differs(1, 2, 3), 0);
    EXPECT_EQ(p.Differs(1, 2, 3.0001f), 1);
#endif
}

#ifndef ORVANTA_SERVER
TEST(CPosition, DistanceTo)
{
    const CPosition p(1, 2, 3);
    // A 3-4-5 triangle: offsets (3, 4, 0) give a distance of 5.
    EXPECT_FLOAT_EQ(p.DistanceTo(4, 6, 3), 5.0f);
    EXPECT_EQ(p.DistanceTo(1, 2, 3), 0.0f);
}
#endif
} // namespace
