#pragma once

class CDelayLine;

// Multiply-accumulate kernels behind CDelayLine::ReadFIR. A run adds taps[j] * newest[-j] for
// j = 0 .. n-1 into acc[(phase + j) % 4]. Products of two floats are exact in double, so the
// vector kernel (fused or not) and the portable one give bit-identical partial sums.
using FirRunFn = void (*)(const float* taps, const float* newest, int n, int phase, double acc[4]);

void FirRunPortable(const float* taps, const float* newest, int n, int phase, double acc[4]);
void FirRunAvx2(const float* taps, const float* newest, int n, int phase, double acc[4]);
bool FirAvx2Supported();

// The best kernel this CPU runs.
extern const FirRunFn kFirRun;

// ReadFIR through a chosen kernel: the ring is walked as two straight runs split at the wrap point.
float ReadFIRWith(const CDelayLine& line, const float* taps, float delay, int count, FirRunFn run);
