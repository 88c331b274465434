#pragma once

#include "engine/CFftwBuffer.h"
#include "engine/LatePartitions.h"

#include <fftw3.h>

// One late-reverberation response pair in the form the convolution runs on: the samples, the
// direct head's taps (widened to double for the block FIR) and the spectra of every stage's
// partitions, scaled by the inverse transform's 1 / (2 x size). Large (about 1.5 MB), allocated
// once by the constructor.
class CLateResponse
{
public:
    static constexpr int kSize = 65536; // samples kept per ear: the longest response, zero-padded

    CLateResponse();
    CLateResponse(const CLateResponse&) = delete;
    CLateResponse& operator=(const CLateResponse&) = delete;

    float* Left() const { return left.Get(); }
    float* Right() const { return right.Get(); }

    // Takes Left()[0 .. n - 1] and Right()[0 .. n - 1] as the response (n limited to 0 ..
    // kLateMaxLength; the samples beyond become 0) and prepares the head and the spectra.
    // Not real-time: transforms on the calling thread.
    void Prepare(int n);

    // The head's taps: HeadCount() of them per ear (0 for silence).
    int HeadCount() const { return headCount; }
    const double* Head(int ear) const { return head[ear].Get(); }
    // Partitions of a stage up to its last one that is not silent; the spectrum of one of them.
    int Partitions(int stage) const { return used[stage]; }
    const fftwf_complex* Spectrum(int stage, int ear, int partition) const
    {
        return spectra[stage][ear].Get() + static_cast<long>(partition) * kLateStages[stage].Stride();
    }

private:
    CFftwBuffer<float> left{kSize};
    CFftwBuffer<float> right{kSize};
    CFftwBuffer<double> head[2];
    int headCount = 0;
    CFftwBuffer<fftwf_complex> spectra[kLateStageCount][2];
    int used[kLateStageCount] = {};
};
