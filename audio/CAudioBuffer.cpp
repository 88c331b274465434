/*
 * Owns a heap array of floats: one constructor copies n samples, the other zeroes capacity floats,
 * and negative sizes count as zero.
 */
#include "audio/CAudioBuffer.h"

#include <algorithm>

CAudioBuffer::CAudioBuffer(const float* source, int n)
    : data(new float[static_cast<unsigned>(std::max(n, 0))]), count(std::max(n, 0))
{
    std::copy(source, source + count, data);
}

CAudioBuffer::CAudioBuffer(int capacity)
    : data(new float[static_cast<unsigned>(std::max(capacity, 0))]()), count(0)
{
}

CAudioBuffer::~CAudioBuffer()
{
    delete[] data;
}
