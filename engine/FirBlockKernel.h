#pragma once

class CDelayLine;

// Kernels behind CDelayLine::ReadFIRBlock: the outputs of one FIR for a whole block, each lane of
// a vector one output with its own four partial sums, so that every output gets exactly the bits
// of the per-output read:
//   out[i] = (float)((s0 + s1) + (s2 + s3)),  s_m = sum over j = m, m + 4, ... < count, in that
//   order, of taps[j] * x[i + count - 1 - j],  for i = 0 .. frames - 1.
// x (the input window, oldest first) holds count + frames - 1 values; taps and x hold floats
// widened to double, so every product is exact and fused or separate multiply-adds agree.
using FirBlockFn = void (*)(const double* taps, int count, const double* x, int frames, float* out);

void FirBlockPortable(const double* taps, int count, const double* x, int frames, float* out);
void FirBlockAvx2(const double* taps, int count, const double* x, int frames, float* out);
void FirBlockAvx512(const double* taps, int count, const double* x, int frames, float* out);
bool FirAvx512Supported();

// The same sums carried from call to call, for a long filter taken a run of taps at a time so
// that the run stays in cache while it serves the whole block: adds taps[j] * x[i + count - 1 - j]
// for j = 0 .. count - 1 in order to acc[(j % 4) * stride + i]. Runs of a filter given in order,
// each starting at a multiple of 4 taps into it (taps + first, x + filter length - first - count),
// give every sum the additions of the whole filter in its order; FirBlockFinish then rounds them
// as above.
using FirBlockAddFn = void (*)(const double* taps, int count, const double* x, int frames, double* acc, int stride);

void FirBlockAddPortable(const double* taps, int count, const double* x, int frames, double* acc, int stride);
void FirBlockAddAvx2(const double* taps, int count, const double* x, int frames, double* acc, int stride);
void FirBlockAddAvx512(const double* taps, int count, const double* x, int frames, double* acc, int stride);
void FirBlockFinish(const double* acc, int stride, int frames, float* out);

// The best kernel this CPU runs.
extern const FirBlockFn kFirBlock;
extern const FirBlockAddFn kFirBlockAdd;

// CDelayLine::ReadFIRBlock through a chosen kernel.
void ReadFIRBlockWith(const CDelayLine& line, const float* taps, float delay, int count, int frames,
                      float* out, double* scratch, FirBlockFn kernel);
