/*
 * Turns one late-reverberation response pair into the form the convolution reads. Prepare zeroes
 * the samples past n, trims the trailing silence and copies up to kLateHeadTaps samples into the
 * head. It then transforms each stage's stretch of the response, partition by partition, into
 * spectra. The constructor allocates every buffer, so Prepare only fills them.
 */
#include "engine/CLateResponse.h"

#include "engine/CRealTransform.h"

#include <algorithm>

namespace {
// Index of the last sample that is not 0 in either ear, plus one.
int SoundingLength(const float* left, const float* right, int n)
{
    // Example: n = 5 with left ending 0.5, 0, 0 and right ending 0, 0, 0 returns 3.
    while (n > 0 && left[n - 1] == 0.0f && right[n - 1] == 0.0f)
        --n;
    return n;
}
} // namespace

CLateResponse::CLateResponse()
{
    for (int ear = 0; ear < 2; ++ear) {
        head[ear].Allocate(kLateHeadTaps);
        for (int s = 0; s < kLateStageCount; ++s)
            spectra[s][ear].Allocate(static_cast<std::size_t>(kLateStages[s].Partitions()) * kLateStages[s].Stride());
    }
    // Planned here, on the thread that builds the views, rather than on the render thread.
    for (const LateStage& stage : kLateStages)
        CRealTransform::OfSize(2 * stage.size);
}

void CLateResponse::Prepare(int n)
{
    n = std::clamp(n, 0, kLateMaxLength);
    std::fill(Left() + n, Left() + kSize, 0.0f);
    std::fill(Right() + n, Right() + kSize, 0.0f);
    const int length = SoundingLength(Left(), Right(), n);
    const float* samples[2] = {Left(), Right()};

    headCount = std::min(length, kLateHeadTaps);
    for (int ear = 0; ear < 2; ++ear)
        std::copy(samples[ear], samples[ear] + headCount, head[ear].Get());

    for (int s = 0; s < kLateStageCount; ++s) {
        const LateStage& stage = kLateStages[s];
        // Partitions needed to cover [first, min(length, end)), rounded up: first 0, size 256,
        // length 600 gives (600 + 255) / 256 = 3. A response that ends before the stage begins
        // gives 0.
        used[s] = length > stage.first ? (std::min(length, stage.end) - stage.first + stage.size - 1) / stage.size : 0;
        const CRealTransform& transform = CRealTransform::OfSize(2 * stage.size);
        CFftwBuffer<float> padded(2 * static_cast<std::size_t>(stage.size));
        // Exact: the scale is a power of two.
        const float scale = 1.0f / static_cast<float>(2 * stage.size);
        for (int ear = 0; ear < 2; ++ear) {
            for (int p = 0; p < used[s]; ++p) {
                const int from = stage.first + p * stage.size;
                // The last partition stops at the response's or the stage's end, and the rest of
                // the 2 x size buffer becomes zeros.
                const int count = std::min({stage.size, length - from, stage.end - from});
                for (int j = 0; j < count; ++j)
                    padded.Get()[j] = samples[ear][from + j] * scale;
                std::fill(padded.Get() + count, padded.Get() + 2 * stage.size, 0.0f);
                transform.Forward(padded.Get(), spectra[s][ear].Get() + static_cast<long>(p) * stage.Stride());
            }
        }
    }
}
