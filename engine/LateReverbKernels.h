#pragma once

// The per-block loops of the late reverberation, in a portable form and an AVX2 form chosen at
// run time. Both forms do the same float operations in the same order (no fused multiply-add), so
// they give the same bits.

// Complex products of one spectrum with two others over `bins` interleaved (re, im) pairs:
// re = a.re b.re - a.im b.im, im = a.re b.im + a.im b.re.
using MultiplySpectraFn = void (*)(const float* mix, const float* left, const float* right,
                                   float* wetLeft, float* wetRight, int bins);
// tail[j] = tail[j + shift] + wet[j + shift] x scale for j < count, for both ears.
using ShiftTailsFn = void (*)(float* tailLeft, float* tailRight, const float* wetLeft,
                              const float* wetRight, int shift, int count, float scale);
// acc[m] += x x h[m] for m < count, in double (products of floats are exact there).
using AccumulateProductsFn = void (*)(double* acc, double x, const float* h, int count);

void MultiplySpectraPortable(const float* mix, const float* left, const float* right,
                             float* wetLeft, float* wetRight, int bins);
void MultiplySpectraAvx2(const float* mix, const float* left, const float* right, float* wetLeft,
                         float* wetRight, int bins);
void ShiftTailsPortable(float* tailLeft, float* tailRight, const float* wetLeft,
                        const float* wetRight, int shift, int count, float scale);
void ShiftTailsAvx2(float* tailLeft, float* tailRight, const float* wetLeft, const float* wetRight,
                    int shift, int count, float scale);
void AccumulateProductsPortable(double* acc, double x, const float* h, int count);
void AccumulateProductsAvx2(double* acc, double x, const float* h, int count);
bool LateReverbAvx2Supported();

// The best forms this CPU runs.
extern const MultiplySpectraFn kMultiplySpectra;
extern const ShiftTailsFn kShiftTails;
extern const AccumulateProductsFn kAccumulateProducts;
