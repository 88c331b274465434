/*
 * Checks whether an impulse response can be converted between two rates and how large the result
 * may be, then converts it in place of the caller's array.
 */
#include "audio/ResponseRate.h"

#include "audio/ResampleChannel.h"

#include <algorithm>

namespace {
// libresample converts within these factors.
constexpr double kMinFactor = 1.0 / 256.0;
constexpr double kMaxFactor = 256.0;
} // namespace

int ConvertedCapacity(int length, int fileRate, int sceneRate)
{
    if (fileRate <= 0 || sceneRate <= 0 || length < 0)
        return -1;
    const double factor = static_cast<double>(sceneRate) / fileRate;
    if (!(factor >= kMinFactor && factor <= kMaxFactor))
        return -1;
    // Example: 48000 samples going from 44100 to 48000 give about 52244.9, truncated to 52244.
    const double samples = length * static_cast<double>(sceneRate) / fileRate;
    if (samples > kMaxResponseSamples)
        return -1;
    return static_cast<int>(samples);
}

int ConvertResponse(float*& samples, int length, int fileRate, int sceneRate, int capacity)
{
    const double factor = static_cast<double>(sceneRate) / fileRate;
    // Allocates at least one element, so new[] is never asked for zero even when capacity is 0.
    float* converted = new float[static_cast<unsigned>(std::max(capacity, 1))];
    const int delivered = ResampleChannel(samples, length, factor, converted, capacity);
    // The old array is freed only after the converter has read it.
    delete[] samples;
    samples = converted;
    return delivered;
}
