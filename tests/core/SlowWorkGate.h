#pragma once

// Holds slow work of one kind (a SlowWorkProbe point) on every thread but the one that made the
// gate, until the test lets it go: the test acts while that work is under way elsewhere.

#include "engine/SlowWorkProbe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class SlowWorkGate
{
public:
    explicit SlowWorkGate(std::string work) : work(std::move(work)) { SetSlowWorkProbe(&SlowWorkGate::Probe, this); }
    // The probe is removed, everything held goes on, and the gate waits until it has left.
    ~SlowWorkGate()
    {
        SetSlowWorkProbe(nullptr, nullptr);
        std::unique_lock<std::mutex> hold(lock);
        released = 1 << 30;
        changed.notify_all();
        changed.wait(hold, [&] { return inside == 0; });
    }
    SlowWorkGate(const SlowWorkGate&) = delete;
    SlowWorkGate& operator=(const SlowWorkGate&) = delete;

    // Waits (60 s at most) until the count-th piece of work has reached the gate; whether it did.
    bool WaitReached(int count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return reached >= count; });
    }
    // Lets the first count pieces go on.
    void Release(int count)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = std::max(released, count);
        }
        changed.notify_all();
    }

private:
    static void Probe(const char* name, void* context)
    {
        auto* self = static_cast<SlowWorkGate*>(context);
        if (self->work != name || std::this_thread::get_id() == self->owner)
            return;
        std::unique_lock<std::mutex> hold(self->lock);
        const int mine = ++self->reached;
        ++self->inside;
        self->changed.notify_all();
        self->changed.wait(hold, [&] { return self->released >= mine; });
        --self->inside;
        self->changed.notify_all();
    }

    std::string work;
    std::thread::id owner = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    int reached = 0;
    int released = 0;
    int inside = 0; // pieces of work held at the probe
};
