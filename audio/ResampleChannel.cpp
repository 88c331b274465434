/*
 * Converts one channel with a converter opened and closed on each call. The last-block flag makes
 * it flush its tail, and a negative result counts as nothing written.
 */
#include "audio/ResampleChannel.h"

#include <libresample.h>

#include <new>

int ResampleChannel(const float* in, int count, double factor, float* out, int capacity)
{
    void* resampler = resample_open(1, factor, factor);
    if (resampler == nullptr)
        throw std::bad_alloc();
    int used = 0;
    // The converter only reads its input.
    const int produced = resample_process(resampler, factor, const_cast<float*>(in), count, 1, &used, out, capacity);
    resample_close(resampler);
    return produced < 0 ? 0 : produced;
}
