/*
 * Checks the free-field head model, which answers any direction with one tap on each ear. The tap
 * is the gain divided by the distance, and the delay is the distance over SOUND_SPEED times the
 * sample rate. The nearest and the interpolated lookups must agree on taps and delays. The static
 * MakeHRIR must hold distances at or inside the head at the surface value.
 */
#include "engine/CHRIR.h"
#include "engine/CNullHead.h"
#include "engine/SoundSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
TEST(CNullHead, SingleTapOfGainOverDistanceAfterDistanceDelay)
{
    CNullHead head;
    CHRIR h;
    // Gain 1.0 over distance 2.0 gives the 0.5 tap. The call returns 0, and the record keeps the
    // azimuth but reports elevation 0 although 0.4 was asked.
    EXPECT_EQ(head.GetInterpolatedHRIR(0.7f, 0.4f, 2.0f, 1.0f, 44100.0, &h), 0.0f);
    EXPECT_EQ(h.count, 1);
    EXPECT_FLOAT_EQ(h.azimuth, 0.7f);
    EXPECT_EQ(h.elevation, 0.0f);
    for (const float* taps : {h.left, h.right}) {
        EXPECT_EQ(taps[0], 0.5f);
        EXPECT_EQ(taps[1], 0.0f);
        EXPECT_EQ(taps[2], 0.0f);
        EXPECT_EQ(taps[3], 0.0f);
    }
#ifdef ORVANTA_SERVER
    // The two builds expect different numbers for the same 2 m at 44100 Hz, yet both must equal
    // distance over SOUND_SPEED times the rate, as the next test checks in either build.
    EXPECT_FLOAT_EQ(h.leftDelay, 264.07187f);
#else
    EXPECT_FLOAT_EQ(h.leftDelay, 267.27272f);
#endif
    EXPECT_EQ(h.rightDelay, h.leftDelay);
}

TEST(CNullHead, FreeFieldLawsOverDistanceAndRate)
{
    // 1/r amplitude and r/c delay, whatever the direction and elevation; both lookups agree.
    CNullHead head;
    struct Case {
        float azimuth, elevation, distance, gain;
        double rate;
    };
    for (const Case c : {Case{0.0f, 0.0f, 1.0f, 1.0f, 44100.0}, Case{-2.5f, 1.2f, 7.5f, 0.3f, 48000.0},
                         Case{3.1f, -0.9f, 0.5f, 2.0f, 22050.0}}) {
        CHRIR a, b;
        head.GetNearestHRIR(c.azimuth, c.elevation, c.distance, c.gain, c.rate, &a);
        // The interpolated lookup is given elevation 0, so the comparison covers only distance,
        // gain and rate.
        head.GetInterpolatedHRIR(c.azimuth, 0.0f, c.distance, c.gain, c.rate, &b);
        EXPECT_FLOAT_EQ(a.left[0] * c.distance, c.gain);
        EXPECT_FLOAT_EQ(a.leftDelay, static_cast<float>(c.distance / SOUND_SPEED * c.rate));
        EXPECT_EQ(a.left[0], b.left[0]);
        EXPECT_EQ(a.right[0], b.right[0]);
        EXPECT_EQ(a.leftDelay, b.leftDelay);
        EXPECT_EQ(a.rightDelay, b.rightDelay);
    }
}

TEST(CNullHead, SourcesInsideTheHeadSitOnItsSurface)
{
    CHRIR surface;
    // 0.0875 is the distance this test treats as the surface; each nearer or invalid distance must
    // reproduce its tap and left delay exactly.
    CNullHead::MakeHRIR(0.0, 0.0875, 1.0, 44100.0, &surface);
    // Zero, negative and NaN distances must not turn into infinite or NaN taps or a negative right
    // delay.
    for (double d : {0.05, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        CHRIR h;
        CNullHead::MakeHRIR(0.0, d, 1.0, 44100.0, &h);
        EXPECT_TRUE(std::isfinite(h.left[0])) << d;
        EXPECT_EQ(h.left[0], surface.left[0]) << d;
        EXPECT_EQ(h.leftDelay, surface.leftDelay) << d;
        EXPECT_GE(h.rightDelay, 0.0f) << d;
    }
}

TEST(CNullHead, ReplacesTheArraysOfARecordItFills)
{
    CHRIR h;
    h.count = 8;
    h.left = new float[8]();
    h.right = new float[8]();
    // The record arrives holding eight-entry arrays. MakeHRIR must install its own one-tap arrays,
    // so count drops from 8 to 1, and the tap is gain 1 over distance 1.
    CNullHead::MakeHRIR(0.0, 1.0, 1.0, 44100.0, &h);
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.left[0], 1.0f);
}
} // namespace
