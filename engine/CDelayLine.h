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
    // Push of each of the n values in order, without a division per sample.
    void PushBlock(const float* values, int n);
    float Pop();
    // Sum of taps[j] times the sample (delay rounded) + j pushes older than the newest.
    float ReadFIR(const float* taps, float delay, int count) const;

    // Whether a block read at rounded delay k fits the ring: every sample the last `frames`
    // ReadFIRs at delay k would have read is still in it.
    static bool BlockFits(int k, int count, int frames, int size) { return k >= 0 && k + count + frames - 2 < size; }
    // What ReadFIR(taps, delay, count) returned after each of the last `frames` pushes, oldest
    // first, bit for bit, in out[0 .. frames - 1]; requires BlockFits((int)(delay + 0.5), count,
    // frames, size). scratch holds at least BlockScratch(count, frames) doubles.
    void ReadFIRBlock(const float* taps, float delay, int count, int frames, float* out, double* scratch) const;
    static int BlockScratch(int count, int frames) { return 2 * count + frames; }
    // The samples from `oldest` down to `newest` pushes before the newest, as doubles, oldest
    // first: window[0] is `oldest` pushes old. Requires 0 <= newest <= oldest < size.
    void CopyHistory(int newest, int oldest, double* window) const;
};
