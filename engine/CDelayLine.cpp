/*
 * Implements the ring: writeIndex names the newest sample and readIndex the last one a queue
 * reader took, so equal indices mean nothing is unread. A push that catches up with the reader
 * drops the oldest unread sample. FIR reads go to the shared kernels with this line as their
 * history.
 */
#include "engine/CDelayLine.h"

#include "engine/FirBlockKernel.h"
#include "engine/FirKernel.h"

#include <cstdlib>
#include <new>

namespace {
float* AllocateZeroed(int n)
{
    auto* p = static_cast<float*>(std::calloc(static_cast<std::size_t>(n), sizeof(float)));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

// Before any SetSize the ring holds 1000 zeroed samples, so early reads give silence.
CDelayLine::CDelayLine() : buffer(AllocateZeroed(1000)), size(1000) {}

CDelayLine::~CDelayLine()
{
    std::free(buffer);
}

void CDelayLine::SetSize(int n)
{
    // Allocating first keeps the old ring if allocation throws; after the swap all history is gone
    // and both indices restart at 0.
    float* fresh = AllocateZeroed(n);
    std::free(buffer);
    buffer = fresh;
    size = n;
    writeIndex = 0;
    readIndex = 0;
}

void CDelayLine::Push(float v)
{
    writeIndex = (writeIndex + 1) % size;
    // With size 4, read 0 and write 3, this push writes index 0, so read moves to 1 and the unread
    // sample there is lost.
    if (writeIndex == readIndex)
        readIndex = (readIndex + 1) % size;
    buffer[writeIndex] = v;
}

void CDelayLine::PushBlock(const float* values, int n)
{
    int w = writeIndex;
    int r = readIndex;
    for (int i = 0; i < n; ++i) {
        // Compare and wrap instead of a modulo; the indices end up where Push would leave them.
        w = w + 1 == size ? 0 : w + 1;
        if (w == r)
            r = r + 1 == size ? 0 : r + 1;
        buffer[w] = values[i];
    }
    writeIndex = w;
    readIndex = r;
}

float CDelayLine::Pop()
{
    // Nothing unread: gives silence without moving the reader.
    if (readIndex == writeIndex)
        return 0.0f;
    readIndex = (readIndex + 1) % size;
    return buffer[readIndex];
}

float CDelayLine::ReadFIR(const float* taps, float delay, int count) const
{
    return ReadFIRWith(*this, taps, delay, count, kFirRun);
}

void CDelayLine::ReadFIRBlock(const float* taps, float delay, int count, int frames, float* out,
                              double* scratch) const
{
    ReadFIRBlockWith(*this, taps, delay, count, frames, out, scratch, kFirBlock);
}

void CDelayLine::CopyHistory(int newest, int oldest, double* window) const
{
    // Index of the sample `oldest` pushes before the newest.
    int from = writeIndex - oldest;
    if (from < 0)
        from += size;
    const int n = oldest - newest + 1;
    // Samples taken before the copy wraps past the end: with size 8, write 2, oldest 4 and newest
    // 0, from is 6 and n is 5, so indices 6 and 7 come straight and then 0, 1 and 2.
    const int straight = n < size - from ? n : size - from;
    for (int t = 0; t < straight; ++t)
        window[t] = buffer[from + t];
    for (int t = straight; t < n; ++t)
        window[t] = buffer[t - straight];
}
