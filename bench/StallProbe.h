#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// How late a thread sleeping 2 ms at a time wakes at worst, in ms: a machine that stalls whole
// processes delays the render thread as much, and the requests that follow are rightly
// counted as over-long. Shown beside stream figures so that a loaded machine can be told apart.
class StallProbe
{
public:
    StallProbe()
        : thread([this] {
              auto previous = std::chrono::steady_clock::now();
              while (!done) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  longest = std::max(longest.load(), std::chrono::duration<double, std::milli>(now - previous).count());
                  previous = now;
              }
          })
    {
    }
    ~StallProbe()
    {
        if (thread.joinable())
            Stop();
    }
    double Stop()
    {
        done = true;
        thread.join();
        return longest;
    }

private:
    std::atomic<bool> done{false};
    std::atomic<double> longest{0.0};
    std::thread thread;
};
