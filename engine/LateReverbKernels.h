#pragma once

// The inner loop of the late reverberation's partitioned convolution, in a portable form and an
// AVX2 form chosen at run time. Both forms do the same float operations in the same order (no
// fused multiply-add), so they give the same bits.

// acc += x times h, bin by bin, over `bins` complex values stored as interleaved (re, im) pairs:
// acc.re += x.re h.re - x.im h.im, acc.im += x.re h.im + x.im h.re (each product sum rounded
// before it is added).
using MultiplyAddSpectrumFn = void (*)(const float* x, const float* h, float* acc, int bins);

void MultiplyAddSpectrumPortable(const float* x, const float* h, float* acc, int bins);
void MultiplyAddSpectrumAvx2(const float* x, const float* h, float* acc, int bins);
bool LateReverbAvx2Supported();

// The best form this CPU runs.
extern const MultiplyAddSpectrumFn kMultiplyAddSpectrum;
