/*
 * Checks the resampling helpers: ConvertedCapacity gives the output size for a rate change, or -1
 * for a rate of zero, a ratio out of range or an oversized result. ConvertResponse must turn a 500
 * Hz sine at 48 kHz into the same tone at 44.1 kHz, up to a shift of 40 samples.
 */
#include "audio/ResponseRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
TEST(ResponseRate, CapacityAndRefusals)
{
    EXPECT_EQ(ConvertedCapacity(48000, 48000, 44100), 44100);
    // 1001 * 44100 / 48000 = 919.69, cut down to 919 rather than rounded up.
    EXPECT_EQ(ConvertedCapacity(1001, 48000, 44100), 919); // truncated
    EXPECT_EQ(ConvertedCapacity(100, 0, 44100), -1);
    EXPECT_EQ(ConvertedCapacity(100, 44100, 0), -1);
    EXPECT_EQ(ConvertedCapacity(100, 1, 44100), -1);      // beyond the converter's factor
    EXPECT_EQ(ConvertedCapacity(100, 44100 * 300, 44100), -1);
    EXPECT_EQ(ConvertedCapacity(1 << 24, 22050, 44100), -1); // too large a result
}

TEST(ResponseRate, ConversionKeepsALowTone)
{
    const int length = 4800;
    auto* samples = new float[length];
    for (int i = 0; i < length; ++i)
        samples[i] = static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / 48000.0));
    const int capacity = ConvertedCapacity(length, 48000, 44100);
    // The check below reads samples after this call, so the converted tone is expected to be
    // written over the input buffer.
    const int delivered = ConvertResponse(samples, length, 48000, 44100, capacity);
    // The delivered count may fall short of the capacity by fewer than 100 samples, but it may
    // never exceed it.
    EXPECT_GT(delivered, capacity - 100);
    EXPECT_LE(delivered, capacity);
    // The middle of the converted tone is the same tone at the new rate (filter delay aside).
    double best = 1e9;
    for (int shift = -40; shift <= 40; ++shift) {
        double err = 0.0;
        for (int i = 1000; i < 3000; ++i)
            err = std::max(err, std::fabs(samples[i] - std::sin(2.0 * M_PI * 500.0 * (i + shift) / 44100.0)));
        best = std::min(best, err);
    }
    EXPECT_LT(best, 0.05);
    delete[] samples;
}
} // namespace
