#include "engine/CDirection.h"
#include "engine/CPosition.h"
#include "engine/CVector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;

struct DirectionCase {
    float azimuth, elevation;
    float wantAzimuth, wantElevation;
};

TEST(CDirection, WrapsAndFoldsAsSpecified)
{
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
        EXPECT_FLOAT_EQ(d.azimuth, c.wantAzimuth) << c.azimuth << "," << c.elevation;
        EXPECT_FLOAT_EQ(d.elevation, c.wantElevation) << c.azimuth << "," << c.elevation;
    }
}

TEST(CDirection, ExactValuesOfTheFold)
{
    const CDirection d(0.0f, 3.1415927f);
    EXPECT_EQ(d.elevation, static_cast<float>(kPi - 3.1415927410125732));
    EXPECT_EQ(d.azimuth, 3.1415927f);
    const CDirection w(4.0f, 0.0f);
    EXPECT_EQ(w.azimuth, 4.0f - 6.2831855f);
}

TEST(CPosition, GetDirectionWrapsAStoredFold)
{
    CPosition p(0, 0, 0);
    p.SetDirection(3.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.direction.azimuth, 6.141593f);
    const CDirection wrapped = p.GetDirection();
    EXPECT_FLOAT_EQ(wrapped.azimuth, -0.1415925f);
    EXPECT_FLOAT_EQ(wrapped.elevation, 1.1415926f);
}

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
    from.PointAtPosition(CPosition(1, 2, 1));
    EXPECT_FLOAT_EQ(from.direction.azimuth, 0.0f);
}

TEST(CPosition, RelativeDirectionSubtractsAngles)
{
    CPosition listener(0, 0, 0);
    listener.SetDirection(0.5f, 0.25f);
    const CDirection ahead = listener.RelativeDirection(CPosition(0, 2, 0));
    EXPECT_FLOAT_EQ(ahead.azimuth, -0.5f);
    EXPECT_FLOAT_EQ(ahead.elevation, -0.25f);

    // At the pose's own point: minus the azimuth, elevation 0 (not minus the pose's elevation).
    const CDirection own = listener.RelativeDirection(CPosition(0, 0, 0));
    EXPECT_FLOAT_EQ(own.azimuth, -0.5f);
    EXPECT_FLOAT_EQ(own.elevation, 0.0f);

    // Wrapped into [-pi, pi] by the constructor.
    listener.SetDirection(-3.0f, 0.0f);
    const CDirection behind = listener.RelativeDirection(CPosition(1, 0, 0));
    EXPECT_FLOAT_EQ(behind.azimuth, static_cast<float>(kPi / 2 + 3.0 - 2 * kPi));
}

TEST(CVector3, ComponentWiseOperations)
{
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
    EXPECT_EQ(p.Differs(1, 2, 3), 0);
    EXPECT_EQ(p.Differs(1, 2, 3.0001f), 1);
#endif
}

#ifndef ORVANTA_SERVER
TEST(CPosition, DistanceTo)
{
    const CPosition p(1, 2, 3);
    EXPECT_FLOAT_EQ(p.DistanceTo(4, 6, 3), 5.0f);
    EXPECT_EQ(p.DistanceTo(1, 2, 3), 0.0f);
}
#endif
} // namespace
