#pragma once

// Reads a RIFF/WAVE file of 8, 16, 24 or 32-bit samples, mono or stereo, into new float arrays (one
// per channel, allocated with new[]). right may be null: a second channel is then skipped. Returns
// the channel count, or 0 on failure with *frames = 0, *channels = 1, *rate = 44100 and nothing
// allocated; a float sample beyond +-1000 or not a number fails the read. For a mono file *right
// is not touched.
int ReadWavFile(float** left, float** right, const char* path, int* frames, int* channels, int* rate);

#ifdef ORVANTA_DESKTOP
// Writes a stereo 32-bit float WAV file; returns 2, or 0 when the file cannot be created or
// written (the previous file at path is then kept) or the take is too long for the format.
int WriteWavFile(int rate, const char* path, int frames, const float* left, const float* right);
#endif
