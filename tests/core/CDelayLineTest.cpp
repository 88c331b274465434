/*
 * Checks the delay line's ring of float samples and the FIR kernels that read it. ReadFIR
 * multiplies tap j by the sample delay + j pushes back, rounding the delay to the nearest sample.
 * Push and PushBlock write the ring at writeIndex, and Pop reads it as a queue from readIndex.
 * ReadFIRWith runs a chosen kernel, so the AVX2 and portable paths can be compared bit for bit.
 */
#include "engine/CDelayLine.h"
#include "engine/FirKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {
TEST(CDelayLine, FreshLineIsSilent)
{
    CDelayLine line;
    EXPECT_EQ(line.size, 1000);
    line.SetSize(64);
    EXPECT_EQ(line.size, 64);
    std::vector<float> taps(64, 1.0f);
    // All-ones taps sum the whole window, so any nonzero sample left in a fresh ring would show
    // here.
    EXPECT_EQ(line.ReadFIR(taps.data(), 0.0f, 64), 0.0f);
    EXPECT_EQ(line.ReadFIR(taps.data(), 10.0f, 64), 0.0f);
}

TEST(CDelayLine, ReadsAtTheRoundedDelay)
{
    CDelayLine line;
    line.SetSize(16);
    line.Push(1);
    line.Push(2);
    line.Push(3);
    // Only tap 0 is nonzero, so each read returns the one sample the rounded delay points at: 3 is
    // the newest, 1 the oldest.
    const float taps[] = {1, 0, 0};
    struct Case {
        float delay, want;
    } const cases[] = {{0.0f, 3}, {1.0f, 2}, {0.6f, 2}, {0.4f, 3}, {1.5f, 1}, {2.49f, 1}};
    // 0.6 rounds to 1 and 0.4 to 0; 1.5 goes up to 2 and reads the oldest sample.
    for (const auto& c : cases)
        EXPECT_EQ(line.ReadFIR(taps, c.delay, 3), c.want) << c.delay;
    const float ramp[] = {1, 10, 100};
    // Tap j weighs the sample j behind the delay: 1 * 3 + 10 * 2 + 100 * 1.
    EXPECT_EQ(line.ReadFIR(ramp, 0.0f, 3), 3 + 20 + 100);
}

TEST(CDelayLine, ReadAcrossTheWrapEqualsTheStraightSum)
{
    CDelayLine line;
    line.SetSize(37);
    std::vector<float> history;
    // 100 pushes into 37 slots wrap the ring more than twice. Whole values from -6 to 6 and whole
    // taps keep every partial sum an exact float, so exact equality holds whatever order a kernel
    // adds in.
    for (int i = 0; i < 100; ++i) {
        const float v = static_cast<float>(i % 13) - 6.0f;
        line.Push(v);
        history.push_back(v);
    }
    std::vector<float> taps(30);
    for (size_t j = 0; j < taps.size(); ++j)
        taps[j] = static_cast<float>(j % 5) - 2.0f;
    // Short and long filters take different code paths; both must walk across the wrap.
    for (int count : {1, 3, 8, 9, 30}) {
        // delay + count never exceeds the ring's 37 samples.
        for (int delay = 0; delay + count <= 37; ++delay) {
            double want = 0.0;
            for (int j = 0; j < count; ++j)
                want += taps[j] * history[history.size() - 1 - delay - j];
            EXPECT_EQ(line.ReadFIR(taps.data(), static_cast<float>(delay), count), static_cast<float>(want))
                << "count " << count << " delay " << delay;
        }
    }
}

TEST(CDelayLine, QueueReadsOldestFirstAndDropsWhenFull)
{
    CDelayLine line;
    line.SetSize(4);
    // Popping an empty queue yields 0 and moves neither index.
    EXPECT_EQ(line.Pop(), 0.0f);
    EXPECT_EQ(line.readIndex, 0);
    EXPECT_EQ(line.writeIndex, 0);
    for (int v = 1; v <= 6; ++v)
        line.Push(static_cast<float>(v));
    // Capacity 4 keeps 3 unread samples, the newest last.
    EXPECT_EQ(line.Pop(), 4.0f);
    EXPECT_EQ(line.Pop(), 5.0f);
    EXPECT_EQ(line.Pop(), 6.0f);
    EXPECT_EQ(line.Pop(), 0.0f);
    line.Push(7);
    EXPECT_EQ(line.Pop(), 7.0f);
}

// The vector kernel and the portable one must agree to the bit, at every split of the ring.
TEST(FirKernel, VectorAndPortablePathsAgreeBitForBit)
{
    if (!FirAvx2Supported())
        GTEST_SKIP() << "no AVX2/FMA on this CPU";
    // A fixed seed draws the same samples, counts and delays on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    CDelayLine line;
    line.SetSize(2300);
    std::vector<float> taps(2300);
    for (auto& t : taps)
        t = uniform(rng);
    for (int round = 0; round < 3000; ++round) {
        line.Push(uniform(rng) * 1e3f);
        // Counts up to 2205 and whole delays up to 89 keep delay + count under the 2300 samples
        // the line holds.
        const int count = 1 + static_cast<int>(rng() % 2205);
        const float delay = static_cast<float>(rng() % 90) + 0.3f;
        const float a = ReadFIRWith(line, taps.data(), delay, count, FirRunPortable);
        const float b = ReadFIRWith(line, taps.data(), delay, count, FirRunAvx2);
        // memcmp compares bits, so even a differing sign of zero fails.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "count " << count << " write " << line.writeIndex;
    }
    // ReadFIR's own choice of kernel gives the portable result too.
    EXPECT_EQ(line.ReadFIR(taps.data(), 3.0f, 513), ReadFIRWith(line, taps.data(), 3.0f, 513, FirRunPortable));
}
} // namespace

namespace {
// A block push is the pushes one by one: the same ring, the same indices, also when a queue
// reader lags behind and the ring overflows.
TEST(CDelayLine, PushBlockIsPushOneByOne)
{
    CDelayLine one, block;
    one.SetSize(7);
    block.SetSize(7);
    float value = 0.0f;
    // Sizes 0, exactly 7 and 13 past the ring cover the edges; the running value keeps every
    // sample distinct.
    for (int n : {0, 1, 3, 6, 7, 13, 2}) {
        std::vector<float> values(static_cast<std::size_t>(n));
        for (auto& v : values)
            v = ++value;
        for (float v : values)
            one.Push(v);
        block.PushBlock(values.data(), n);
        EXPECT_EQ(block.writeIndex, one.writeIndex) << n;
        EXPECT_EQ(block.readIndex, one.readIndex) << n;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(block.buffer[i], one.buffer[i]) << n << " " << i;
        EXPECT_EQ(block.Pop(), one.Pop());
    }
}
} // namespace
