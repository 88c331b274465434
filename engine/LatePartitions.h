#pragma once

// How the late reverberation splits its response. The first kLateHeadTaps taps are applied
// directly, sample by sample, so nothing waits for a block of input. The rest goes to stages of
// uniform partitions convolved by transforms: a stage collects its input in segments of its
// partition length and, once a segment is complete, adds the segment's convolution with every
// partition to the stage's future output. Each stage starts at least one partition length into
// the response, so a segment's first output is due no earlier than the sample after the
// segment: the whole convolution has no latency. Short partitions near the start keep the
// direct part small; long ones further on keep the number of partitions small.
struct LateStage {
    int size;  // partition and segment length; transforms of 2 x size points
    int first; // first tap: a multiple of size, at least size
    int end;   // one past the last tap

    constexpr int Partitions() const { return (end - first + size - 1) / size; }
    // Complex values of one partition's spectrum: size + 1 bins, rounded up to whole 64-byte lines
    // so that every spectrum keeps the alignment FFTW planned for.
    constexpr int Stride() const { return (size + 1 + 7) / 8 * 8; }
};

constexpr int kLateMaxLength = 65000;
constexpr int kLateHeadTaps = 64;
constexpr int kLateStageCount = 3;
constexpr LateStage kLateStages[kLateStageCount] = {
    {64, 64, 512}, {512, 512, 4096}, {4096, 4096, kLateMaxLength}};

// The stages follow the head and each other without a gap, each at least one partition in.
constexpr bool LateStagesFit()
{
    int next = kLateHeadTaps;
    for (const LateStage& stage : kLateStages) {
        if (stage.first != next || stage.first % stage.size != 0 || stage.first < stage.size || stage.end <= stage.first)
            return false;
        next = stage.end;
    }
    return next == kLateMaxLength;
}
static_assert(LateStagesFit());
