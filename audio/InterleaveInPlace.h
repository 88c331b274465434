#pragma once

// In-place shuffles between interleaved stereo and two channel halves, without extra memory.
// DeinterleaveInPlace: x1 y1 ... xm ym -> y1 ... ym x1 ... xm (the second channel first).
// InterleaveInPlace:   a1 ... am b1 ... bm -> b1 a1 ... bm am; it undoes DeinterleaveInPlace.
// count is the number of values, 2 m.
void InterleaveInPlace(float* data, int count);
void DeinterleaveInPlace(float* data, int count);
// Reverses the count values beginning at data[start].
void ReverseRange(int start, float* data, int count);
