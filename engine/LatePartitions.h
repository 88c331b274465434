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
constexpr int kLateHeadTaps = 128;
constexpr int kLateStageCount = 2;
constexpr LateStage kLateStages[kLateStageCount] = {{128, 128, 4096}, {4096, 4096, kLateMaxLength}};

static_assert(kLateStages[0].first == kLateHeadTaps);
static_assert(kLateStages[1].first == kLateStages[0].end);
static_assert(kLateStages[kLateStageCount - 1].end == kLateMaxLength);
static_assert(kLateStages[0].first % kLateStages[0].size == 0 && kLateStages[0].first >= kLateStages[0].size);
static_assert(kLateStages[1].first % kLateStages[1].size == 0 && kLateStages[1].first >= kLateStages[1].size);
