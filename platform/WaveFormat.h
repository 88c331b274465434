#pragma once
#include <cstdint>

// The 40-byte extensible wave format record an endpoint reports as its shared-mode mix format.
// The stream loops read the rate and channel count and exchange 32-bit float samples.
#pragma pack(push, 1)
struct WaveFormat {
    std::uint16_t formatTag;      // 0xFFFE: extensible
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::uint16_t extraSize;      // 22 for the extensible form
    std::uint16_t validBits;
    std::uint32_t channelMask;
    std::uint8_t subFormat[16];   // IEEE float sub-format
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 40);

constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// A 32-bit float format of the given rate and channel count.
WaveFormat MakeFloatWaveFormat(int rate, int channels);
