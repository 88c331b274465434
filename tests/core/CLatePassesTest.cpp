/*
 * Checks that CLatePasses, built with a 441-frame period, returns one begun late event per late
 * wake or run-dry, by feeding each case's passes in order and comparing every return value.
 */
#include "audio/CLatePasses.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
struct Pass {
    std::uint32_t freeFrames;
    // Passed as a running total: in the cases a rise, as from 1 to 2, marks the device running dry
    // again, while an unchanged total adds nothing.
    int recoveredErrors;
    int begins;
};

// Period 441 frames: more than 882 free is a late wake. A run of late passes is one event unless
// the device runs dry again.
TEST(CLatePasses, EachLateEventCountsOnce)
{
    const struct {
        const char* what;
        // For example, "a late wake" gives 1323 free frames, above 882, so that pass returns 1,
        // and the following 441 returns 0.
        std::vector<Pass> passes;
    } cases[] = {
        {"on time", {{441, 0, 0}, {441, 0, 0}, {882, 0, 0}, {500, 0, 0}}},
        {"the first pass is not judged", {{1764, 1, 0}, {441, 1, 0}, {883, 1, 1}}},
        {"catching up after a late first pass", {{1764, 1, 0}, {1300, 1, 0}, {441, 1, 0}}},
        {"a late wake", {{441, 0, 0}, {1323, 0, 1}, {441, 0, 0}}},
        {"a stall: underrun and the whole buffer, then passes catching up",
         {{441, 0, 0}, {1764, 1, 1}, {1200, 1, 0}, {900, 1, 0}, {441, 1, 0}}},
        {"an underrun found by a pass of normal size", {{441, 0, 0}, {441, 1, 1}, {441, 1, 0}}},
        {"an underrun while catching up is the device running dry again",
         {{441, 0, 0}, {1764, 1, 1}, {1764, 2, 1}, {441, 2, 0}}},
        {"several underruns reported at once are one gap", {{441, 0, 0}, {1764, 3, 1}, {441, 3, 0}}},
        {"two late wakes apart", {{441, 0, 0}, {1000, 0, 1}, {441, 0, 0}, {1000, 0, 1}}},
    };
    for (const auto& c : cases) {
        // A fresh object per case, so no run of late passes carries into the next case.
        CLatePasses late(441, 0);
        for (std::size_t i = 0; i < c.passes.size(); ++i)
            EXPECT_EQ(late.Pass(c.passes[i].freeFrames, c.passes[i].recoveredErrors), c.passes[i].begins)
                << c.what << ", pass " << i;
    }
}
} // namespace
