#pragma once

// A fixed ring of float samples, written one sample at a time and read either as a queue or as the
// history an FIR filter is applied to at a whole-sample delay.
class CDelayLine
{
public:
    float* buffer = nullptr; // calloc'd, freed with free
    int writeIndex = 0;      // newest sample
    int readIndex = 0;       // last sample taken by a queue reader
    int size = 0;

    CDelayLine();
    ~CDelayLine();
    CDelayLine(const CDelayLine&) = delete;
    CDelayLine& operator=(const CDelayLine&) = delete;

    void SetSize(int n);
    void Push(float v);
    float Pop();
    // Sum of taps[j] times the sample (delay rounded) + j pushes older than the newest.
    float ReadFIR(const float* taps, float delay, int count) const;
};
