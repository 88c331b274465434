#pragma once

// A copy of one rendered block of interleaved stereo floats, kept in a capture list.
class CAudioBuffer
{
public:
    float* data; // owned, count floats
    int count;   // 2 x frames

    CAudioBuffer(const float* data, int count);
    // Room for capacity floats, zeroed, holding none yet (count 0): a capture list's buffer,
    // filled later by the render thread, whose pages are touched here rather than there.
    explicit CAudioBuffer(int capacity);
    ~CAudioBuffer();
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;
};
