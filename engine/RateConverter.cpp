/*
 * Converts float arrays from 44100 Hz to rate_ with libresample. One high-quality converter is
 * opened at construction as a prototype. Each Convert copies it, processes the whole input in one
 * last-block call, and closes the copy, so concurrent calls share only the prototype. ConvertAll
 * spreads Convert over jobs with ParallelFor.
 */
#include "engine/RateConverter.h"

#include "engine/ParallelFor.h"

#include <libresample.h>

#include <algorithm>
#include <climits>

namespace {
// Jobs per thread below which another thread costs more than it saves.
constexpr std::size_t kJobsPerThread = 64;
} // namespace

RateConverter::RateConverter(float rate) : rate_(rate), factor_(rate / 44100.0)
{
    prototype_ = resample_open(1, factor_, factor_);
}

RateConverter::~RateConverter()
{
    if (prototype_ != nullptr)
        resample_close(prototype_);
}

bool RateConverter::Convert(const float* input, int count, std::vector<float>& output, int& converted) const
{
    // For example, 48000 Hz with 44100 input samples gives 48001.0, which becomes 48001 entries.
    const double length = static_cast<double>(rate_) * count / 44100.0 + 1.0;
    // This test also rejects NaN.
    if (!(length < INT_MAX))
        return false;
    output.assign(static_cast<size_t>(static_cast<int>(length)), 0.0f);
    // Copying only reads the prototype, so threads may copy it at once.
    void* converter = resample_dup(prototype_);
    if (converter == nullptr)
        return false;
    int used = 0;
    // The library takes a non-const input pointer.
    const int delivered = resample_process(converter, factor_, const_cast<float*>(input), count, 1, &used,
                                           output.data(), static_cast<int>(output.size()));
    resample_close(converter);
    // Keeps converted within [0, output size] whatever the converter returns.
    converted = std::clamp(delivered, 0, static_cast<int>(output.size()));
    return true;
}

bool RateConverter::ConvertAll(std::vector<Job>& jobs, const std::function<void()>& alongside) const
{
    ParallelFor(
        jobs.size(), kJobsPerThread,
        [&](std::size_t k) { jobs[k].ok = Convert(jobs[k].input, jobs[k].count, jobs[k].output, jobs[k].converted); },
        alongside);
    // Each job's ok was written by exactly one thread, and ParallelFor has joined them all by this
    // point.
    return std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.ok; });
}
