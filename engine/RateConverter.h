#pragma once

#include <functional>
#include <vector>

// Converts arrays measured at 44100 Hz to another rate with libresample in high-quality mode, a
// fresh converter per array (minimum and maximum factor rate / 44100, one call with every input
// sample and the last-block flag). Opening a high-quality converter builds its filter table
// (milliseconds); a copy of an unused converter is an identical fresh one at a fraction of the
// cost, so one is opened and copied for each array.
class RateConverter
{
public:
    struct Job {
        const float* input = nullptr;
        int count = 0;
        std::vector<float> output;
        int converted = 0;
        bool ok = false;
    };

    explicit RateConverter(float rate);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool IsOpen() const { return prototype_ != nullptr; }

    // Output array of (int)(rate * count / 44100 + 1) entries, zero beyond the converted samples;
    // converted is the count the converter delivered. False when the output would not fit an int
    // or no converter could be made.
    bool Convert(const float* input, int count, std::vector<float>& output, int& converted) const;
    // Every job as Convert does it, spread over a few threads when there are many (the arrays are
    // independent and each has its own converter, so the results do not depend on the spread).
    // The calling thread first runs alongside (work that does not touch the jobs' arrays), then
    // joins in. True when every job succeeded.
    bool ConvertAll(std::vector<Job>& jobs, const std::function<void()>& alongside = {}) const;

private:
    float rate_;
    double factor_;
    void* prototype_ = nullptr;
};
