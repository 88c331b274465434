#pragma once

// In-memory WAV images of the downloads: stereo 32-bit IEEE float, little-endian, the bytes a
// WAV file of the same rate and frames holds: a 46-byte header, then left and right of each frame.
constexpr int kWavImageHeaderSize = 46;
// The most frames an image holds: its size is sent as a 32-bit length.
constexpr int kMaxWavImageFrames = (0x7FFFFFFF - kWavImageHeaderSize) / 8;

// The image's size in bytes for frames frames, or -1 when it would pass 2^31 - 1 bytes (the
// RIFF size fields and the reply length are 32-bit).
long long WavImageSize(long long frames);

// A malloc'd image for frames frames at rate with its header written and the samples left to
// the caller (at kWavImageHeaderSize, interleaved); null when too large or out of memory.
unsigned char* NewWavImage(int rate, int frames);
