#pragma once

// Rate conversion of an impulse response read from a WAV file ("reverb", "equalisation").

// Samples a conversion from fileRate to sceneRate delivers at most for length input samples, or -1
// when no converter reaches that ratio (both rates must be positive and within a factor of 256 of
// each other) or the result would exceed kMaxResponseSamples.
inline constexpr int kMaxResponseSamples = 1 << 24;
int ConvertedCapacity(int length, int fileRate, int sceneRate);

// Converts samples (length of them, allocated with new[]) from fileRate to sceneRate in one
// high-quality pass over the whole signal flagged as the last block; the old array is freed and
// replaced, and the count delivered is returned. capacity comes from ConvertedCapacity.
int ConvertResponse(float*& samples, int length, int fileRate, int sceneRate, int capacity);
