#include "audio/WavFile.h"

#include "platform/OpenRegularFile.h"
#include "platform/SaveFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {
// A claimed "data" size that overshoots the file by more than this many frames is taken for a
// placeholder (streaming writers leave 0xFFFFFFFF there) and only the frames present are read.
// Smaller shortfalls, a cut-off copy, keep the header's count, the missing frames zero.
constexpr std::uint64_t kMaxMissingFrames = 1u << 20;
constexpr int kBlockBytes = 1536; // a multiple of every frame size: 1, 2, 3, 4, 6 and 8 bytes
// Float samples beyond this (60 dB over full scale), or not numbers at all, come from no real
// recording or response; summed through the render paths they would overflow. Such a file is
// refused.
constexpr float kMaxFloatSample = 1000.0f;

bool UsableFloat(float v)
{
    return v >= -kMaxFloatSample && v <= kMaxFloatSample;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool ReadExact(std::FILE* f, void* out, std::size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

bool ReadU32(std::FILE* f, std::uint32_t* v)
{
    unsigned char b[4];
    if (!ReadExact(f, b, 4))
        return false;
    *v = Le32(b);
    return true;
}

// Moves forward by n bytes and the pad byte of an odd chunk size; the position must land exactly.
bool SkipChunkBody(std::FILE* f, std::uint64_t n, std::uint32_t size)
{
    const off_t here = ftello(f);
    if (here < 0)
        return false;
    const std::uint64_t move = n + (size & 1u);
    const std::uint64_t target = static_cast<std::uint64_t>(here) + move;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return fseeko(f, static_cast<off_t>(move), SEEK_CUR) == 0 && ftello(f) == static_cast<off_t>(target);
}

// Skips chunks until one with the wanted id; the id has been read into id.
bool FindChunk(std::FILE* f, char id[4], const char* wanted)
{
    while (std::memcmp(id, wanted, 4) != 0) {
        std::uint32_t size;
        if (!ReadU32(f, &size) || !SkipChunkBody(f, size, size) || !ReadExact(f, id, 4))
            return false;
    }
    return true;
}

// Sub-format GUIDs of the extensible form differ from the plain format tags only in their first
// two bytes, which hold the tag.
bool IsIntegerPcm(std::uint16_t tag, const unsigned char* subFormat)
{
    if (tag == 1)
        return true;
    return tag == 0xFFFE && subFormat != nullptr && Le16(subFormat) == 1;
}

float DecodeSample(const unsigned char* p, int bits, bool integer32)
{
    constexpr double kScale = 1.0 / 2147483648.0;
    std::int32_t v;
    switch (bits) {
    case 8:
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] - 128) << 24);
        break;
    case 16:
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(Le16(p)) << 16);
        break;
    case 24:
        v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16)
                                      | (static_cast<std::uint32_t>(p[2]) << 24));
        break;
    default:
        if (integer32) {
            v = static_cast<std::int32_t>(Le32(p));
            break;
        }
        float f;
        const std::uint32_t raw = Le32(p);
        std::memcpy(&f, &raw, 4);
        return f;
    }
    return static_cast<float>(v * kScale);
}
} // namespace

int ReadWavFile(float** left, float** right, const char* path, int* frames, int* channels, int* rate)
{
    *frames = 0;
    *channels = 1;
    *rate = 44100;
    // Only a regular file: a FIFO would wait for a writer, a device read without end.
    File file(OpenRegularFileStream(path));
    if (!file)
        return 0;
    std::FILE* f = file.get();

    char id[4];
    std::uint32_t riffSize;
    if (!ReadExact(f, id, 4) || std::memcmp(id, "RIFF", 4) != 0 || !ReadU32(f, &riffSize) || !ReadExact(f, id, 4)
        || std::memcmp(id, "WAVE", 4) != 0 || !ReadExact(f, id, 4))
        return 0;

    if (!FindChunk(f, id, "fmt "))
        return 0;
    std::uint32_t fmtSize;
    unsigned char fmt[40];
    if (!ReadU32(f, &fmtSize) || fmtSize < 16 || !ReadExact(f, fmt, 16))
        return 0;
    const std::uint16_t tag = Le16(fmt);
    const unsigned char* subFormat = nullptr;
    std::uint32_t fmtRead = 16;
    if (tag == 0xFFFE && fmtSize >= 40) {
        if (!ReadExact(f, fmt + 16, 24))
            return 0;
        fmtRead = 40;
        subFormat = fmt + 24;
    }
    if (!SkipChunkBody(f, fmtSize - fmtRead, fmtSize) || !ReadExact(f, id, 4) || !FindChunk(f, id, "data"))
        return 0;
    std::uint32_t dataSize;
    if (!ReadU32(f, &dataSize))
        return 0;

    const int fileChannels = Le16(fmt + 2);
    const std::uint32_t fileRate = Le32(fmt + 4);
    const int bits = Le16(fmt + 14);
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || (fileChannels != 1 && fileChannels != 2))
        return 0;
    const int sampleBytes = bits / 8;
    const int frameBytes = fileChannels * sampleBytes;
    std::uint64_t count = dataSize / static_cast<std::uint32_t>(frameBytes);

    struct stat st{};
    const off_t dataStart = ftello(f);
    if (fstat(fileno(f), &st) == 0 && dataStart >= 0 && st.st_size >= dataStart) {
        const std::uint64_t present = static_cast<std::uint64_t>(st.st_size - dataStart) / frameBytes;
        if (count > present + kMaxMissingFrames)
            count = present;
    }
    if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) || fileRate > 0x7FFFFFFFu)
        return 0;
    const int n = static_cast<int>(count);
    const bool wantRight = fileChannels == 2 && right != nullptr;
    std::unique_ptr<float[]> l(new float[static_cast<std::size_t>(n)]);
    std::unique_ptr<float[]> r(wantRight ? new float[static_cast<std::size_t>(n)] : nullptr);

    const bool integer32 = bits == 32 && IsIntegerPcm(tag, subFormat);
    const bool floats = bits == 32 && !integer32;
    unsigned char block[kBlockBytes];
    int done = 0;
    while (done < n) {
        const std::size_t want = std::min<std::uint64_t>(kBlockBytes, static_cast<std::uint64_t>(n - done) * frameBytes);
        const std::size_t got = std::fread(block, 1, want, f);
        const int whole = static_cast<int>(got / static_cast<std::size_t>(frameBytes));
        for (int i = 0; i < whole; ++i, ++done) {
            const unsigned char* p = block + static_cast<std::ptrdiff_t>(i) * frameBytes;
            const float a = DecodeSample(p, bits, integer32);
            l[static_cast<std::size_t>(done)] = a;
            bool usable = !floats || UsableFloat(a);
            if (fileChannels == 2 && (wantRight || floats)) {
                const float b = DecodeSample(p + sampleBytes, bits, integer32);
                if (wantRight)
                    r[static_cast<std::size_t>(done)] = b;
                usable = usable && (!floats || UsableFloat(b));
            }
            if (!usable)
                return 0;
        }
        if (got < want)
            break;
    }
    // The header promised more frames than the file holds: the missing ones are silence.
    std::fill(l.get() + done, l.get() + n, 0.0f);
    if (wantRight)
        std::fill(r.get() + done, r.get() + n, 0.0f);

    *frames = n;
    *channels = fileChannels;
    *rate = static_cast<int>(fileRate);
    *left = l.release();
    if (wantRight)
        *right = r.release();
    return fileChannels;
}

#ifdef ORVANTA_DESKTOP
namespace {
void PutLe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutLe16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr int kPieceFrames = 512;

bool WriteTake(CFileSink& sink, int rate, int frames, const std::function<bool(float*, int)>& read)
{
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * 8u;
    unsigned char header[46] = {};
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 38u + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 18);
    PutLe16(header + 20, 3);
    PutLe16(header + 22, 2);
    PutLe32(header + 24, static_cast<std::uint32_t>(rate));
    PutLe32(header + 28, static_cast<std::uint32_t>(rate) * 8u);
    PutLe16(header + 32, 8);
    PutLe16(header + 34, 32);
    PutLe16(header + 36, 0);
    std::memcpy(header + 38, "data", 4);
    PutLe32(header + 42, dataBytes);
    if (!sink.Write(header, sizeof header))
        return false;
    float samples[2 * kPieceFrames];
    unsigned char block[8 * kPieceFrames];
    for (int start = 0; start < frames; start += kPieceFrames) {
        const int n = std::min(kPieceFrames, frames - start);
        if (!read(samples, n))
            return false;
        for (int i = 0; i < 2 * n; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, samples + i, 4);
            PutLe32(block + 4 * i, bits);
        }
        if (!sink.Write(block, static_cast<std::size_t>(n) * 8))
            return false;
    }
    return true;
}
} // namespace

// Saved through SaveFile: a failed save over a regular file that can be replaced (disk full, file
// size limit) keeps the previous file and leaves no partial one behind.
int WriteWavFile(int rate, const char* path, int frames, const std::function<bool(float*, int)>& read)
{
    if (frames < 0)
        frames = 0;
    // The RIFF size 38 + 8N must fit its 32 bits (a little under 2^29 frames).
    if (frames > kMaxWavFileFrames)
        return 0;
    const std::uint64_t bytes = 46u + 8ull * static_cast<std::uint64_t>(frames);
    const bool saved = SaveFile(path, bytes, [&](CFileSink& sink) { return WriteTake(sink, rate, frames, read); });
    return saved ? 2 : 0;
}

int WriteWavFile(int rate, const char* path, int frames, const float* left, const float* right)
{
    int next = 0;
    return WriteWavFile(rate, path, frames, [&](float* out, int count) {
        for (int i = 0; i < count; ++i, ++next) {
            out[2 * i] = left[next];
            out[2 * i + 1] = right[next];
        }
        return true;
    });
}
#endif
