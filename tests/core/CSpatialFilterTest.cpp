/*
 * Checks CSpatialFilter's double-buffered paths and the bank that owns filters. Each filter keeps
 * two sets of path records, A and B. An update fills the pending set's records outside the lock;
 * then, under the lock, SwitchPath points path[k] at the new record and sets its delays and gain.
 * A render thread holding the same lock therefore sees only finished pairs, and successive updates
 * alternate A, B, A. The bank holds optional principal-component channels and a vector of filter
 * pointers, possibly with null slots, emptied by DeleteAll or shortened by RemoveSource.
 */
#include "audio/CAudioSource.h"
#include "engine/CSpatialFilter.h"
#include "engine/CSpatialFilterBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// What an update computes for a path outside the lock: a pair whose taps all hold value.
void Fill(CHRIR* h, float value, int count)
{
    // Frees the record's old arrays before installing count taps, all equal to value.
    delete[] h->left;
    delete[] h->right;
    h->left = new float[count];
    h->right = new float[count];
    for (int i = 0; i < count; ++i)
        h->left[i] = h->right[i] = value;
    h->count = count;
}

void Update(CSpatialFilter& filter, std::mutex& lock, float value)
{
    // Path k gets 16 + k taps of value + k, so paths can be told apart. The gain passed to
    // SwitchPath is also value + k, matching the taps, and the render-thread test relies on this.
    for (int k = 0; k < CSpatialFilter::kPaths; ++k)
        Fill(filter.PendingPath(k), value + k, 16 + k);
    const std::lock_guard<std::mutex> hold(lock);
    for (int k = 0; k < CSpatialFilter::kPaths; ++k)
        filter.SwitchPath(k, value, value + 0.5f, value + k);
}

TEST(CSpatialFilter, NewFilterHasNoPathsYet)
{
    CSpatialFilter filter;
    EXPECT_EQ(filter.source, nullptr);
    // The input buffer holds 65000 samples, all zero.
    EXPECT_EQ(filter.input.size, 65000);
    for (int i = 0; i < 65000; ++i)
        ASSERT_EQ(filter.input.buffer[i], 0.0f);
    EXPECT_EQ(filter.room.changed, 1);
    EXPECT_EQ(filter.room.roomX, 100.0f);
    for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
        EXPECT_EQ(filter.path[k], nullptr);
        EXPECT_EQ(filter.pathSetA[k].left, nullptr);
        EXPECT_EQ(filter.pathSetB[k].count, 0);
        EXPECT_EQ(filter.delayLeft[k], 0.0f);
        EXPECT_EQ(filter.delayRight[k], 0.0f);
        EXPECT_EQ(filter.gain[k], 0.0f);
    }
}

TEST(CSpatialFilter, UpdatesAlternateBetweenTheTwoSets)
{
    CSpatialFilter filter;
    std::mutex lock;
    // The first update lands in set A, the second in B, the third in A again.
    CHRIR* const sets[3] = {filter.pathSetA, filter.pathSetB, filter.pathSetA};
    for (int update = 0; update < 3; ++update) {
        Update(filter, lock, 10.0f * update);
        for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
            EXPECT_EQ(filter.path[k], &sets[update][k]) << update << " " << k;
            EXPECT_EQ(filter.path[k]->left[0], 10.0f * update + k);
            EXPECT_EQ(filter.delayLeft[k], 10.0f * update);
            EXPECT_EQ(filter.delayRight[k], 10.0f * update + 0.5f);
            EXPECT_EQ(filter.gain[k], 10.0f * update + k);
        }
    }
    // The set just left keeps its records until the next update overwrites them.
    EXPECT_EQ(filter.pathSetB[3].left[0], 13.0f);
}

TEST(CSpatialFilter, RenderThreadNeverSeesAPathBeingComputed)
{
    CSpatialFilter filter;
    std::mutex lock;
    // A first update, so every path[k] is non-null before the render thread reads through it.
    Update(filter, lock, 1.0f);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread render([&] {
        while (!done.load()) {
            // The reader takes the lock that the updates switch under. Any tap differing from
            // gain[k] would mean it saw a pair that was still being filled.
            const std::lock_guard<std::mutex> hold(lock);
            for (int k = 0; k < CSpatialFilter::kPaths; ++k) {
                const CHRIR* p = filter.path[k];
                for (int i = 0; i < p->count; ++i)
                    if (p->left[i] != filter.gain[k] || p->right[i] != filter.gain[k])
                        ++torn;
            }
        }
    });
    for (int update = 2; update < 100; ++update)
        Update(filter, lock, static_cast<float>(update));
    done = true;
    render.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(CSpatialFilterBank, ChannelsOnlyWithPrincipalComponents)
{
    // Per the asserts, the arguments are principal-component terms, the spherical flag and the
    // null-head flag. Zero terms allocate no channels.
    CSpatialFilterBank none(0, 1, 0);
    EXPECT_EQ(none.pcaLeft, nullptr);
    EXPECT_EQ(none.pcaRight, nullptr);
    EXPECT_EQ(none.spherical, 1);
    EXPECT_TRUE(none.filters.empty());

    CSpatialFilterBank pca(3, 0, 1);
    EXPECT_EQ(pca.pcaTerms, 3);
    EXPECT_EQ(pca.nullHead, 1);
    ASSERT_NE(pca.pcaLeft, nullptr);
    ASSERT_NE(pca.pcaRight, nullptr);
    for (int k = 0; k < 3; ++k) {
        // Each of the three channel pairs gets 44100 samples.
        EXPECT_EQ(pca.pcaLeft[k].size, 44100);
        EXPECT_EQ(pca.pcaRight[k].size, 44100);
    }
}

TEST(CSpatialFilterBank, DeleteAllOwnsTheFiltersAndSkipsEmptySlots)
{
    CSpatialFilterBank bank(2, 0, 0);
    // DeleteAll on a bank with no filters must leave it empty.
    bank.DeleteAll();
    EXPECT_TRUE(bank.filters.empty());

    std::mutex lock;
    bank.filters.push_back(new CSpatialFilter);
    bank.filters.push_back(nullptr);
    bank.filters.push_back(new CSpatialFilter);
    // Two updates leave filter 0 with filled records in both sets, so both are there when the bank
    // deletes it.
    Update(*bank.filters[0], lock, 1.0f);
    Update(*bank.filters[0], lock, 2.0f);
    // The null slot is passed over, and the vector is cleared with its capacity released to 0.
    bank.DeleteAll();
    EXPECT_TRUE(bank.filters.empty());
    EXPECT_EQ(bank.filters.capacity(), 0u);

    // Filters left in the bank go with it (the leak checker watches).
    bank.filters.push_back(new CSpatialFilter);
}
#ifdef ORVANTA_SERVER
TEST(CSpatialFilterBank, RemoveSourceKeepsTheOrderOfTheOthers)
{
    CAudioSource sources[4];
    const struct {
        std::vector<int> before; // source of each filter, -1 for an empty slot
        int removed;
        std::vector<int> after;
    } cases[] = {
        {{0, 1, 2}, 1, {0, 2}},   // the middle one
        {{0, 1, 2}, 0, {1, 2}},   // the first
        {{0, 1, 2}, 2, {0, 1}},   // the last
        {{0, 1, 2}, 3, {0, 1, 2}}, // a source without a filter
        {{0, -1, 2}, 2, {0, -1}}, // empty slots are passed over
        {{}, 0, {}},
    };
    for (const auto& c : cases) {
        CSpatialFilterBank bank(0, 0, 0);
        for (int s : c.before) {
            CSpatialFilter* filter = nullptr;
            if (s >= 0) {
                filter = new CSpatialFilter;
                filter->source = &sources[s];
            }
            bank.filters.push_back(filter);
        }
        // The matching filter is dropped and the rest close the gap in their old order. Null slots
        // are passed over, and a source without a filter changes nothing.
        bank.RemoveSource(&sources[c.removed]);
        ASSERT_EQ(bank.filters.size(), c.after.size()) << c.removed;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            if (c.after[i] < 0)
                EXPECT_EQ(bank.filters[i], nullptr);
            else
                EXPECT_EQ(bank.filters[i]->source, &sources[c.after[i]]) << c.removed << " " << i;
        }
    }
}
#endif
} // namespace
