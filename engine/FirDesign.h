#pragma once

// Frequency-sampling FIR design for the wall filters, with the two small transforms it runs on.

// Designs order | 1 taps (always odd) into out from a piecewise-linear gain curve of `points`
// points. Frequencies are normalised to half the sample rate and non-decreasing; the first is set
// to 0 and the last to 1 in the caller's array. Returns the tap count.
int DesignFIR(int order, float* frequencies, const float* gains, int points, float* out);

// In-place radix-2 FFT of count (a power of two) interleaved complex doubles:
// X[k] = sum of x[j] e^(sign 2 pi i j k / count), unnormalised.
void ComplexFFT(int count, double* data, int sign);

// In place: the packed half spectrum of a real sequence of 2 * bins values (pair 0 holds the real
// values of bin 0 and of bin bins, pair k the complex bin k) becomes that sequence times bins.
void InverseRealFFT(double* data, int bins);
