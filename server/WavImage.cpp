/*
 * Sizes and allocates in-memory WAV images and writes their 46-byte header, field by field, in
 * little-endian order whatever the host's byte order.
 */
#include "server/WavImage.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Put16(unsigned char* at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}
} // namespace

long long WavImageSize(long long frames)
{
    if (frames < 0 || frames > kMaxWavImageFrames)
        return -1;
    // Eight bytes per frame, two 4-byte floats: 1000 frames take 46 + 8000 = 8046 bytes.
    return kWavImageHeaderSize + 8 * frames;
}

unsigned char* NewWavImage(int rate, int frames)
{
    const long long size = WavImageSize(frames);
    if (size < 0)
        return nullptr;
    auto* image = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
    if (image == nullptr)
        return nullptr;
    const auto dataBytes = static_cast<std::uint32_t>(8 * static_cast<long long>(frames));
    std::memcpy(image, "RIFF", 4);
    // The RIFF size counts everything after this field: the 46-byte header less its first 8 bytes,
    // plus the samples.
    Put32(image + 4, 38 + dataBytes);
    std::memcpy(image + 8, "WAVE", 4);
    std::memcpy(image + 12, "fmt ", 4);
    // An 18-byte format chunk, ending in the zero extension size written at byte 36.
    Put32(image + 16, 18);
    Put16(image + 20, 3); // IEEE float
    Put16(image + 22, 2);
    Put32(image + 24, static_cast<std::uint32_t>(rate));
    Put32(image + 28, static_cast<std::uint32_t>(rate) * 8u);
    Put16(image + 32, 8);
    Put16(image + 34, 32);
    Put16(image + 36, 0);
    std::memcpy(image + 38, "data", 4);
    Put32(image + 42, dataBytes);
    return image;
}
