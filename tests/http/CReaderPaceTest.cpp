#include "server/http/CReaderPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
using Clock = CReaderPace::Clock;
using std::chrono::milliseconds;

constexpr int kWindowMs = 30000;
constexpr int kRate = 1000;

// Looks at a reader every 250 ms, as the writer does, for up to limitMs; taken(ms) is what it has
// acknowledged in all by then. The time at which it was found behind, or -1.
long long CutAt(const std::function<long long(long long)>& taken, long long limitMs, int windowMs = kWindowMs)
{
    const Clock::time_point start{};
    CReaderPace pace(windowMs, kRate, start);
    for (long long ms = 250; ms <= limitMs; ms += 250)
        if (!pace.Keeps(taken(ms), start + milliseconds(ms)))
            return ms;
    return -1;
}

TEST(CReaderPace, ANeverReaderIsCutOnceTwoWindowsOfHalfTheRateHavePassed)
{
    // The buffers' first fill counts up to one window at the full rate; then half the rate is
    // asked for until the reader is one window behind.
    EXPECT_EQ(CutAt([](long long) { return 128 << 10; }, 600000), 120250);
    EXPECT_EQ(CutAt([](long long) { return 10000; }, 600000), 80250);
    EXPECT_EQ(CutAt([](long long) { return 0; }, 600000), 60250);
}

TEST(CReaderPace, HalfTheRateKeepsAReplyGoingLessDoesNot)
{
    const long long hour = 3600000;
    EXPECT_EQ(CutAt([](long long ms) { return ms / 2; }, hour), -1);
    // Ten per cent below half the rate: 50 bytes a second lost, a window of 30000 after 600 s.
    EXPECT_NEAR(static_cast<double>(CutAt([](long long ms) { return ms * 45 / 100; }, hour)), 600000.0, 1000.0);
}

// What TCP on loopback shows of a reader at the minimum rate with a receive buffer of size
// bytes: its first fill, then what it has freed each time enough is free to open the window again
// (half the buffer, at most a segment of 65483 bytes, at least a sixteenth of the buffer) and the
// next window probe, at doubling intervals from 200 ms, has found it.
long long SeenOfBufferedReader(long long ms, long long size)
{
    const long long opening = std::max(std::min(65483LL, size / 2), size / 16);
    long long seen = size;
    long long closedAt = 0; // when the window last closed
    for (;;) {
        const long long opens = closedAt + opening * 1000 / kRate;
        long long probe = closedAt;
        for (long long interval = 200; probe < opens; interval = std::min(interval * 2, 120000LL))
            probe += interval;
        if (probe > ms)
            return seen;
        // The reader has gone on reading meanwhile: all it freed is taken at once.
        seen += (probe - closedAt) * kRate / 1000;
        closedAt = probe;
    }
}

TEST(CReaderPace, AReaderAtTheMinimumRateIsKeptWithABufferOfUpToAMegabyte)
{
    for (const long long size : {2304LL, 8192LL, 131072LL, 1LL << 20}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(CutAt([size](long long ms) { return SeenOfBufferedReader(ms, size); }, 3600000), -1);
    }
}

TEST(CReaderPace, WithoutAWindowEveryReaderKeepsThePace)
{
    EXPECT_EQ(CutAt([](long long) { return 0; }, 600000, 0), -1);
}
} // namespace
