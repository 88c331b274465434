#pragma once

// Converts a whole channel with a high-quality resampler of fixed factor (target rate / source
// rate), in one call flagged as the last. Writes at most capacity samples into out and returns the
// count written.
int ResampleChannel(const float* in, int count, double factor, float* out, int capacity);
