#pragma once

// A copy of one rendered block of interleaved stereo floats, kept in a capture list.
class CAudioBuffer
{
public:
    float* data; // owned, count floats
    int count;   // 2 x frames

    CAudioBuffer(const float* data, int count);
    ~CAudioBuffer();
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;
};
