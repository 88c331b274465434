// The capture list: blocks in order up to its bound, appends that allocate nothing on the
// appending thread, buffers made ready by the list's own thread, and readers beside the appends.
#include "AllocationHook.h"

#include "audio/CCaptureList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Allocations made by the thread that counts them.
namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

void OnAllocation(std::size_t)
{
    if (counting)
        ++allocations;
}

namespace {
constexpr int kBuffer = CCaptureList::kBufferFrames;

// A block whose values count on from first: frame i holds 2 (first + i) and 2 (first + i) + 1.
std::vector<float> Block(long long first, int frames)
{
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(2 * first + static_cast<long long>(i));
    return block;
}

// Waits, for at most a minute, until the condition holds under the list's lock.
bool WaitFor(const CCaptureList& list, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(list.lock);
            if (condition())
                return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// (locked) Frames that Append can take now without a buffer more from the list's own thread.
long long Room(const CCaptureList& list)
{
    const long long tail = list.Frames() % kBuffer != 0 ? kBuffer - list.Frames() % kBuffer : 0;
    return tail + static_cast<long long>(list.Pooled()) * kBuffer;
}

std::vector<float> ReadAll(const CCaptureList& list)
{
    CCaptureList::Reader reader(list);
    std::vector<float> all(2 * static_cast<std::size_t>(reader.Frames()));
    EXPECT_TRUE(reader.Read(all.data(), reader.Frames()));
    return all;
}

// Appends frames frames of the count-on pattern from first, once the pool has room for them.
void AppendWhenReady(CCaptureList& list, long long first, int frames)
{
    const std::vector<float> block = Block(first, frames);
    ASSERT_TRUE(WaitFor(list, [&] { return Room(list) >= frames; }));
    std::lock_guard<std::mutex> hold(list.lock);
    ASSERT_TRUE(list.Append(block.data(), frames));
}

// A thread of its own that does what it is given, one thing at a time, as the render thread or
// a command does beside a reader. Run waits until it is done, for a minute at most.
class Beside
{
public:
    Beside() : thread([this] { Loop(); }) {}
    ~Beside()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    bool Run(std::function<void()> work)
    {
        std::unique_lock<std::mutex> hold(lock);
        pending = std::move(work);
        const long long ticket = ++asked;
        changed.notify_all();
        return changed.wait_for(hold, std::chrono::minutes(1), [&] { return done >= ticket; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return stop || asked > done; });
            if (stop)
                return;
            const std::function<void()> work = std::move(pending);
            hold.unlock();
            work();
            hold.lock();
            ++done;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> pending;
    long long asked = 0;
    long long done = 0;
    bool stop = false;
    std::thread thread;
};

struct BoundCase {
    long long limit;
    int blockFrames;
};

// Blocks come back in order across buffers; at the bound the block that reaches it is kept as
// far as it goes and capture stops, the stop reported once; on the appending thread nothing is
// allocated, however often the pool is refilled; the list never holds more buffers than the
// bound needs; Clear starts anew.
TEST(CCaptureList, KeepsBlocksInOrderUpToItsBoundWithoutAllocatingWhereItAppends)
{
    const BoundCase cases[] = {{0, 896}, {1000, 896}, {kBuffer, 896}, {5 * kBuffer + 17, 896}, {40 * kBuffer, 4096},
                               {3 * kBuffer + 1, 3 * kBuffer}};
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.limit);
        CCaptureList list(c.limit);
        std::atomic<int> reports{0};
        CCaptureList::Stop reported = CCaptureList::Stop::None;
        {
            std::lock_guard<std::mutex> hold(list.lock);
            list.OnStopped([&](CCaptureList::Stop why) {
                reported = why;
                ++reports;
            });
        }
        long long sent = 0;
        allocations = 0;
        const std::vector<float> more = Block(0, 1);
        for (bool on = true; on;) {
            const std::vector<float> block = Block(sent, c.blockFrames);
            // Paced by the pool rather than by a clock: a loaded machine only slows the test.
            ASSERT_TRUE(WaitFor(list, [&] { return Room(list) >= std::min<long long>(c.blockFrames, c.limit - sent); }));
            std::lock_guard<std::mutex> hold(list.lock);
            counting = true;
            on = list.Append(block.data(), c.blockFrames);
            // Stopped: nothing more is taken.
            const bool taken = !on && list.Append(more.data(), 1);
            counting = false;
            EXPECT_FALSE(taken);
            sent += c.blockFrames;
        }
        EXPECT_EQ(allocations, 0);
        {
            std::lock_guard<std::mutex> hold(list.lock);
            EXPECT_EQ(list.Frames(), c.limit);
            EXPECT_EQ(list.Stopped(), CCaptureList::Stop::Full);
            const long long needed = (c.limit + kBuffer - 1) / kBuffer;
            EXPECT_LE(static_cast<long long>(list.Held().size()) + list.Pooled(),
                      std::max<long long>(needed, CCaptureList::kPoolBuffers));
        }
        EXPECT_EQ(ReadAll(list), Block(0, static_cast<int>(c.limit)));
        EXPECT_TRUE(WaitFor(list, [&] { return reports == 1; }));
        EXPECT_EQ(reported, CCaptureList::Stop::Full);

        CCaptureList::Buffers retired;
        std::lock_guard<std::mutex> hold(list.lock);
        list.Clear(retired);
        EXPECT_EQ(list.Frames(), 0);
        EXPECT_EQ(list.Stopped(), CCaptureList::Stop::None);
    }
}

// With no buffer ready for it (the list's own thread kept out by the lock), a block is dropped
// whole and capture stops: the take has no gap.
TEST(CCaptureList, ABlockThatFindsNoBufferIsDroppedWholeAndCaptureStops)
{
    CCaptureList list(1LL << 30);
    std::atomic<int> reports{0};
    long long sent = 0;
    {
        std::lock_guard<std::mutex> hold(list.lock);
        list.OnStopped([&](CCaptureList::Stop why) { reports += why == CCaptureList::Stop::NoMemory ? 1 : 100; });
        ASSERT_EQ(list.Pooled(), CCaptureList::kPoolBuffers);
        while (list.Append(Block(sent, 896).data(), 896))
            sent += 896;
        EXPECT_EQ(list.Stopped(), CCaptureList::Stop::NoMemory);
        EXPECT_EQ(list.Frames(), sent);
    }
    EXPECT_EQ(sent, CCaptureList::kPoolBuffers * kBuffer / 896 * 896);
    EXPECT_EQ(ReadAll(list), Block(0, static_cast<int>(sent)));
    EXPECT_TRUE(WaitFor(list, [&] { return reports != 0; }));
    EXPECT_EQ(reports, 1);
}

// A reader made while blocks are appended reads exactly the frames held when it was made, in
// order; one whose list is emptied meanwhile says so instead of reading freed buffers.
TEST(CCaptureList, ReadersTakeWhatWasHeldWhileTheRenderThreadAppends)
{
    CCaptureList list(64 * kBuffer);
    std::atomic<bool> stop{false};
    std::atomic<int> clears{0};
    std::thread renderer([&] {
        long long sent = 0;
        while (!stop) {
            std::unique_lock<std::mutex> hold(list.lock);
            if (list.Stopped() != CCaptureList::Stop::None || Room(list) < 896) {
                // Full, or waiting for the pool: let the others in.
                hold.unlock();
                std::this_thread::yield();
                continue;
            }
            if (list.Frames() == 0)
                sent = 0;
            const std::vector<float> block = Block(sent, 896);
            list.Append(block.data(), 896);
            sent += 896;
        }
    });
    std::thread clearer([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            CCaptureList::Buffers retired;
            std::lock_guard<std::mutex> hold(list.lock);
            list.Clear(retired);
            ++clears;
        }
    });
    int whole = 0;
    while (whole < 20 || clears < 20) {
        CCaptureList::Reader reader(list);
        std::vector<float> frames(2 * static_cast<std::size_t>(reader.Frames()));
        bool read = true;
        // In uneven pieces, across buffer ends.
        for (long long at = 0; read && at < reader.Frames(); at += 1000)
            read = reader.Read(frames.data() + 2 * at, 1000);
        if (read) {
            ASSERT_EQ(frames, Block(0, static_cast<int>(reader.Frames())));
            ++whole;
        }
    }
    stop = true;
    renderer.join();
    clearer.join();
}
// Before each of a reader's copies, the render side appends a block and the reader waits for it:
// were the lock held across the copy, the block could not go in. The reader still reads exactly
// the frames held when it was made (its last buffer half full then, and filled on meanwhile), and
// the list holds every block after them, in order.
TEST(CCaptureList, AReaderCopiesWithTheLockReleasedWhileTheRenderThreadAppends)
{
    CCaptureList list(64 * kBuffer);
    const long long held = 3 * kBuffer + kBuffer / 2;
    AppendWhenReady(list, 0, static_cast<int>(held));
    Beside renderer;
    long long sent = held;
    int copies = 0;
    {
        std::lock_guard<std::mutex> hold(list.lock);
        list.OnReaderCopy([&] {
            ++copies;
            EXPECT_TRUE(renderer.Run([&] {
                AppendWhenReady(list, sent, 896);
                sent += 896;
            })) << "copy " << copies;
        });
    }
    CCaptureList::Reader reader(list);
    ASSERT_EQ(reader.Frames(), held);
    std::vector<float> frames(2 * static_cast<std::size_t>(held));
    for (long long at = 0; at < held; at += 5000)
        ASSERT_TRUE(reader.Read(frames.data() + 2 * at, 5000));
    EXPECT_EQ(frames, Block(0, static_cast<int>(held)));
    // 12 pieces, three of them split at a buffer's end.
    EXPECT_EQ(copies, 15);
    {
        std::lock_guard<std::mutex> hold(list.lock);
        list.OnReaderCopy(nullptr);
        EXPECT_EQ(list.Frames(), held + 15 * 896);
    }
    EXPECT_EQ(ReadAll(list), Block(0, static_cast<int>(held + 15 * 896)));
}

// A Clear during a reader's copy: the buffers of the take stay with the list while the reader
// lives (it copies the take it was made from, never freed memory, and then finds its take gone),
// and go with it; a Clear with no reader hands them to its caller.
TEST(CCaptureList, BuffersEmptiedAwayFromAReaderLiveAsLongAsIt)
{
    CCaptureList list(64 * kBuffer);
    AppendWhenReady(list, 0, 2 * kBuffer + 100);
    Beside command;
    bool cleared = false;
    std::size_t handedOver = 1;
    int keptForReader = 0;
    {
        std::lock_guard<std::mutex> hold(list.lock);
        list.OnReaderCopy([&] {
            if (cleared)
                return;
            cleared = true;
            EXPECT_TRUE(command.Run([&] {
                CCaptureList::Buffers retired;
                std::lock_guard<std::mutex> held(list.lock);
                list.Clear(retired);
                handedOver = retired.size();
                keptForReader = list.Unread();
            }));
            // A new take, in new buffers.
            AppendWhenReady(list, 1000000, 896);
        });
    }
    {
        CCaptureList::Reader reader(list);
        std::vector<float> frames(2 * static_cast<std::size_t>(kBuffer));
        EXPECT_TRUE(reader.Read(frames.data(), kBuffer));
        EXPECT_TRUE(cleared);
        EXPECT_EQ(handedOver, 0u);
        EXPECT_EQ(keptForReader, 3);
        EXPECT_EQ(frames, Block(0, kBuffer));
        EXPECT_FALSE(reader.Read(frames.data(), 1));
    }
    CCaptureList::Buffers retired;
    std::lock_guard<std::mutex> hold(list.lock);
    EXPECT_EQ(list.Unread(), 0);
    list.OnReaderCopy(nullptr);
    list.Clear(retired);
    EXPECT_EQ(retired.size(), 1u);
}
} // namespace
