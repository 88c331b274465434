// The late-response worker against its owner: the newest submission wins, an abandoned or
// superseded computation is never handed over, and stopping ends a computation under way. A
// probe holds each computation as it starts, so the owner acts while it runs.
#include "engine/CLateWorker.h"
#include "tests/core/SlowWorkGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the worker's hand-overs and lets the test wait for the next one.
class Finished
{
public:
    std::function<void()> Callback()
    {
        return [this] {
            {
                std::lock_guard<std::mutex> hold(lock);
                ++count;
            }
            changed.notify_all();
        };
    }
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return count >= n; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

void Scene(CRoomModel& room, float width)
{
    room.SetRoomSize(width, 4.0f, 3.0f);
    room.SetListener(2.0f, 1.5f, 1.2f, 0.0f, 0.0f);
    room.SetSourcePosition(3.5f, 2.8f, 1.7f);
    room.SetReflection(0.8f, 0.8f, 0.8f);
}

std::unique_ptr<CRoomModel::LateWork> Work(CRoomModel& room, int length)
{
    room.changed = 1;
    auto work = std::make_unique<CRoomModel::LateWork>();
    room.BeginRoomResponse(length, *work);
    return work;
}

TEST(CLateWorkerThreads, ComputesWhatGetRoomResponseWould)
{
    CRoomModel direct, owner;
    Scene(direct, 5.0f);
    Scene(owner, 5.0f);
    std::vector<float> left(6000), right(6000);
    direct.GetRoomResponse(6000, left.data(), right.data());
    Finished finished;
    CLateWorker worker(finished.Callback());
    EXPECT_FALSE(worker.Pending());
    worker.Submit(Work(owner, 6000));
    EXPECT_TRUE(worker.Pending());
    ASSERT_TRUE(finished.WaitFor(1));
    std::unique_ptr<CRoomModel::LateWork> done = worker.Take();
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(worker.Pending());
    owner.FinishRoomResponse(*done);
    EXPECT_EQ(std::vector<float>(owner.roomLeft, owner.roomLeft + 6000), left);
    EXPECT_EQ(std::vector<float>(owner.roomRight, owner.roomRight + 6000), right);
    EXPECT_EQ(worker.Take(), nullptr); // once
}

// A newer submission while one is computed: the older one is told to stop and is dropped, the
// newer one handed over.
TEST(CLateWorkerThreads, TheNewestSubmissionWins)
{
    CRoomModel room;
    Scene(room, 5.0f);
    SlowWorkGate gate("late response");
    Finished finished;
    CLateWorker worker(finished.Callback());
    worker.Submit(Work(room, 7000));
    ASSERT_TRUE(gate.WaitReached(1));
    worker.Submit(Work(room, 3000));
    worker.Submit(Work(room, 5000)); // in place of the waiting one
    gate.Release(2);
    ASSERT_TRUE(finished.WaitFor(1));
    std::unique_ptr<CRoomModel::LateWork> done = worker.Take();
    ASSERT_NE(done, nullptr);
    room.FinishRoomResponse(*done);
    EXPECT_EQ(room.roomLength, 5000);
    // The first was dropped before the last started: it was never handed over.
    EXPECT_EQ(finished.Count(), 1);
    EXPECT_FALSE(worker.Pending());
}

// Abandoned while computed: never handed over, nothing pending; the next submission is.
TEST(CLateWorkerThreads, AnAbandonedComputationIsNeverHandedOver)
{
    CRoomModel room;
    Scene(room, 5.0f);
    SlowWorkGate gate("late response");
    Finished finished;
    CLateWorker worker(finished.Callback());
    worker.Submit(Work(room, 7000));
    ASSERT_TRUE(gate.WaitReached(1));
    worker.Abandon();
    EXPECT_FALSE(worker.Pending());
    EXPECT_EQ(worker.Take(), nullptr);
    gate.Release(1);
    worker.Submit(Work(room, 4000));
    ASSERT_TRUE(gate.WaitReached(2)); // the abandoned one has ended
    EXPECT_EQ(finished.Count(), 0);
    gate.Release(2);
    ASSERT_TRUE(finished.WaitFor(1));
    std::unique_ptr<CRoomModel::LateWork> done = worker.Take();
    ASSERT_NE(done, nullptr);
    room.FinishRoomResponse(*done);
    EXPECT_EQ(room.roomLength, 4000);
}

// Stopped while it computes a long response: the computation is abandoned and nothing is handed
// over, then or after.
TEST(CLateWorkerThreads, StopAbandonsTheComputationUnderWay)
{
    CRoomModel room;
    room.SetRoomSize(2.0f, 2.0f, 2.5f);
    room.SetListener(0.8f, 0.9f, 1.25f, 0.0f, 0.0f);
    room.SetSourcePosition(1.2f, 1.4f, 1.1f);
    room.SetReflection(0.95f, 0.9f, 0.95f);
    SlowWorkGate gate("late response");
    Finished finished;
    CLateWorker worker(finished.Callback());
    worker.Submit(Work(room, 65000));
    ASSERT_TRUE(gate.WaitReached(1));
    std::thread stopper([&] { worker.Stop(); });
    // Stop has told the computation to end once nothing is pending any more; then it goes on,
    // and ends at its first row.
    bool stopped = !worker.Pending();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !stopped && std::chrono::steady_clock::now() < end; stopped = !worker.Pending())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.Release(1);
    stopper.join();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(worker.Pending());
    EXPECT_EQ(worker.Take(), nullptr);
    EXPECT_EQ(finished.Count(), 0);
    worker.Submit(Work(room, 2000)); // after Stop: not computed
    EXPECT_FALSE(worker.Pending());
}

} // namespace
