#pragma once

// Reads an uploaded WAV image through a temporary file (mkstemp in $TMPDIR, else /tmp, with
// the prefix "ORV"), which is removed again whatever the outcome. Returns the frame count, 0
// when the image cannot be read or holds no frames; on success *left and *right are new[]
// arrays that the caller owns (*right null for one channel) and *rate the file's rate.
int ReadPayloadWav(const unsigned char* data, int length, float** left, float** right, int* rate);
