#pragma once

#include <functional>

// Reads a RIFF/WAVE file of 8, 16, 24 or 32-bit samples, mono or stereo, into new float arrays (one
// per channel, allocated with new[]). right may be null: a second channel is then skipped. Returns
// the channel count, or 0 on failure with *frames = 0, *channels = 1, *rate = 44100 and nothing
// allocated; a float sample beyond +-1000 or not a number fails the read. For a mono file *right
// is not touched.
int ReadWavFile(float** left, float** right, const char* path, int* frames, int* channels, int* rate);

#ifdef ORVANTA_DESKTOP
// The most frames a stereo 32-bit float WAV file holds: its RIFF size 38 + 8N has 32 bits.
constexpr int kMaxWavFileFrames = static_cast<int>((0xFFFFFFFFu - 38u) / 8u);

// Writes a stereo 32-bit float WAV file through SaveFile; returns 2, or 0 when the file cannot be
// created or written (a regular file at path that could be replaced is then kept) or the take is
// too long for the format.
int WriteWavFile(int rate, const char* path, int frames, const float* left, const float* right);
// The same with the frames read in pieces: read stores the next count frames (count at most
// 512) interleaved, left then right, and returns false to give up, which fails the save.
int WriteWavFile(int rate, const char* path, int frames, const std::function<bool(float* frames, int count)>& read);
#endif
