/*
 * Fills the extensible wave format record for 32-bit float samples at the given rate and channel
 * count, with the float sub-format copied in.
 */
#include "platform/WaveFormat.h"

#include <cstring>

WaveFormat MakeFloatWaveFormat(int rate, int channels)
{
    // Sub-format GUID of IEEE float samples, in its byte order within the record.
    static const std::uint8_t kFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    WaveFormat f{};
    f.formatTag = kWaveFormatExtensible;
    f.channels = static_cast<std::uint16_t>(channels);
    f.sampleRate = static_cast<std::uint32_t>(rate);
    // Four bytes per float sample per channel: stereo gives 8, and at 48000 Hz a byte rate of
    // 384000.
    f.blockAlign = static_cast<std::uint16_t>(channels * 4);
    f.byteRate = f.sampleRate * f.blockAlign;
    f.bitsPerSample = 32;
    f.extraSize = 22;
    f.validBits = 32;
    f.channelMask = channels == 1 ? 0x4u : channels == 2 ? 0x3u : (1u << channels) - 1u;
    std::memcpy(f.subFormat, kFloatSubFormat, sizeof kFloatSubFormat);
    return f;
}
