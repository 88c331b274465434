/*
 * Tests the WAV reader and, on desktop builds, the writer, on files built byte by byte in a
 * temporary directory. Put16, Put32, PutChunk, Fmt, Riff and Wav assemble little-endian RIFF
 * chunks. ReadFile wraps ReadWavFile: it copies the returned buffers into vectors and uses a
 * sentinel pointer to tell whether a right channel was handed back. When sox is installed, Shell
 * runs it to write files for the reader and to read back the writer's output. The writer tests
 * check the exact header, that a failed or refused save leaves the earlier file with no stray file
 * beside it, and the mode of a new file.
 */
#include "audio/WavFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, unsigned v)
{
    // Little-endian: low byte first. The cast keeps only the low 8 bits of each shifted value.
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    // The low 16 bits go first, so the whole 32-bit value is little-endian.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutChunk(Bytes& b, const char* id, const Bytes& body, bool pad = true)
{
    b.insert(b.end(), id, id + 4);
    // The size field counts the body only, never the pad byte.
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // RIFF pads an odd body with one zero byte. pad = false builds the malformed layout the reader
    // must reject.
    if (pad && body.size() % 2 == 1)
        b.push_back(0);
}

Bytes Fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, std::size_t extra = 0)
{
    Bytes f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    // Byte rate and block align follow from the other fields: 2 channels of 16 bits at 44100 give
    // 176400 and 4.
    Put32(f, rate * channels * bits / 8);
    Put16(f, channels * bits / 8);
    Put16(f, bits);
    // The base fields fill exactly 16 bytes. extra appends zero bytes for extended fmt chunks.
    f.resize(16 + extra, 0);
    return f;
}

// RIFF header around the given chunks.
Bytes Riff(const Bytes& chunks)
{
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size covers "WAVE" and the chunks, not the 8 bytes of the RIFF id and size.
    Put32(b, static_cast<std::uint32_t>(4 + chunks.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes Wav(const Bytes& fmt, const Bytes& data)
{
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", data);
    return Riff(chunks);
}

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/orvanta-wav-XXXXXX";
        // mkdtemp fills in the XXXXXX of the local buffer. The result is copied into path before
        // the buffer goes out of scope.
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // File("") gives the directory path with a trailing slash, which Names lists.
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = File(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anything reads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::string path;
};

struct Read {
    // -1 marks a field the reader never set. result 0 is the failure value.
    int result = 0, frames = -1, channels = -1, rate = -1;
    std::vector<float> left, right;
    bool rightAllocated = false;
};

Read ReadFile(const std::string& path, bool wantRight = true)
{
    Read r;
    float* l = nullptr;
    // A pointer to r can never be a buffer the reader returns. If rt still equals it after the
    // call, the reader did not write the right pointer.
    float* sentinel = reinterpret_cast<float*>(&r); // must stay untouched for mono files
    float* rt = sentinel;
    // Passing null for the right output asks for the left channel only.
    r.result = ReadWavFile(&l, wantRight ? &rt : nullptr, path.c_str(), &r.frames, &r.channels, &r.rate);
    if (l != nullptr) {
        // frames from the reader bounds the copy.
        r.left.assign(l, l + r.frames);
        delete[] l;
    }
    if (rt != sentinel) {
        r.rightAllocated = true;
        r.right.assign(rt, rt + r.frames);
        delete[] rt;
    }
    return r;
}

std::string Shell(const std::string& command)
{
    std::string out;
    // pclose is the deleter, so the command is waited for. If popen fails the pipe is null, the
    // loop does not run, and "" comes back.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    // Only stdout is read. Commands append 2>&1, so any error text makes the result non-empty.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        out += buffer;
    return out;
}

#ifdef ORVANTA_DESKTOP
std::vector<float> ReadRawFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this a variable definition, not a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> v(bytes.size() / 4);
    // The bytes are taken in host order. The sox command that writes this file asks for -L,
    // little-endian.
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}
#endif

bool HaveSox()
{
    // system returns 0 only when the shell's command -v finds sox.
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

TEST(ReadWavFile, DecodesEachSampleSize)
{
    TempDir dir;
    struct Case {
        unsigned bits;
        Bytes data;
        std::vector<float> want;
    } const cases[] = {
        {8, {0, 128, 255}, {-1.0f, 0.0f, 0.9921875f}},
        {16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, {-1.0f, 0.999969482421875f, 1.0f / 32768}},
        {24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, {-1.0f, 8388607.0f / 8388608, -1.0f / 8388608}},
    };
    for (const auto& c : cases) {
        const Read r = ReadFile(dir.Write("s.wav", Wav(Fmt(1, 1, 8000, c.bits), c.data)));
        EXPECT_EQ(r.result, 1) << c.bits;
        EXPECT_EQ(r.rate, 8000);
        EXPECT_EQ(r.left, c.want) << c.bits;
        // A mono file must leave the right pointer as it was, even though one was passed.
        EXPECT_FALSE(r.rightAllocated) << "mono leaves right untouched";
    }
}

TEST(ReadWavFile, ThirtyTwoBitSamplesFollowTheFormat)
{
    TempDir dir;
    // -0.3125 is exact in float, so the float cases can compare with EXPECT_EQ.
    const float f = -0.3125f;
    std::uint32_t fbits;
    std::memcpy(&fbits, &f, 4);
    Bytes data;
    Put32(data, fbits);
    // Read as a signed 32-bit integer, 2^30 / 2^31 gives 0.5.
    Put32(data, 0x40000000u);
    // Extensible tag 0xFFFE with 24 extra bytes. Byte 16 is the extension size (22), and byte 24
    // starts the sub-format GUID, whose first byte alone tells integer from float here.
    Bytes ext = Fmt(0xFFFE, 1, 48000, 32, 24);
    ext[16] = 22;
    Bytes extFloat = ext;
    ext[24] = 1;      // sub-format: integer PCM
    extFloat[24] = 3; // sub-format: IEEE float
    // The same 0x40000000 bits reinterpreted as a float, the value the float formats must yield.
    const float asFloat = [] {
        float v;
        const std::uint32_t raw = 0x40000000u;
        std::memcpy(&v, &raw, 4);
        return v;
    }();
    struct Case {
        const char* what;
        Bytes fmt;
        std::vector<float> want;
    } const cases[] = {
        {"float tag", Fmt(3, 1, 48000, 32), {f, asFloat}},
        {"integer tag", Fmt(1, 1, 48000, 32), {static_cast<float>(static_cast<std::int32_t>(fbits) / 2147483648.0), 0.5f}},
        {"extensible integer", ext, {static_cast<float>(static_cast<std::int32_t>(fbits) / 2147483648.0), 0.5f}},
        {"extensible float", extFloat, {f, asFloat}},
    };
    for (const auto& c : cases) {
        const Read r = ReadFile(dir.Write("s.wav", Wav(c.fmt, data)));
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.left, c.want) << c.what;
    }
}

TEST(ReadWavFile, StereoWithAndWithoutRight)
{
    TempDir dir;
    Bytes data;
    for (int v : {100, -200, 300, -400})
        Put16(data, static_cast<unsigned>(v));
    const std::string path = dir.Write("st.wav", Wav(Fmt(1, 2, 44100, 16), data));
    const Read both = ReadFile(path);
    EXPECT_EQ(both.result, 2);
    EXPECT_EQ(both.channels, 2);
    // Samples are interleaved by frame: 100 and 300 are left, -200 and -400 are right.
    EXPECT_EQ(both.left, (std::vector<float>{100 / 32768.0f, 300 / 32768.0f}));
    EXPECT_EQ(both.right, (std::vector<float>{-200 / 32768.0f, -400 / 32768.0f}));
    const Read leftOnly = ReadFile(path, false);
    EXPECT_EQ(leftOnly.result, 2);
    EXPECT_EQ(leftOnly.channels, 2);
    // The left channel comes out the same whether or not the right one is requested.
    EXPECT_EQ(leftOnly.left, both.left);
}

// Float samples of no real recording, beyond 1000 or not numbers, fail the read wherever they
// stand, in a channel the caller skips too; 1000 itself is read.
TEST(ReadWavFile, FloatSamplesBeyondAThousandFailTheRead)
{
    TempDir dir;
    const auto floats = [](std::initializer_list<float> values) {
        Bytes data;
        for (float v : values) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            Put32(data, bits);
        }
        return data;
    };
    // Each bad value is tried at every position, including the right channel. The run with
    // wantRight false must fail too.
    for (float bad : {1000.5f, -1e30f, INFINITY, NAN}) {
        for (int place = 0; place < 4; ++place) {
            // -1000 and 1000 sit exactly on the accepted limit.
            std::vector<float> values = {0.5f, -1000.0f, 1000.0f, 0.0f};
            values[static_cast<std::size_t>(place)] = bad;
            Bytes data = floats({values[0], values[1], values[2], values[3]});
            const std::string path = dir.Write("bad.wav", Wav(Fmt(3, 2, 44100, 32), data));
            EXPECT_EQ(ReadFile(path).result, 0) << bad << " at " << place;
            EXPECT_EQ(ReadFile(path, false).result, 0) << bad << " at " << place;
        }
    }
    const Read edge = ReadFile(dir.Write("edge.wav", Wav(Fmt(3, 2, 44100, 32), floats({0.5f, -1000.0f, 1000.0f, 0.0f}))));
    EXPECT_EQ(edge.result, 2);
    EXPECT_EQ(edge.right, (std::vector<float>{-1000.0f, 0.0f}));
}

TEST(ReadWavFile, SkipsOtherChunksIncludingOddOnes)
{
    TempDir dir;
    Bytes data;
    // 0x4000 = 16384 reads as 0.5. 0xC000 = -16384 reads as -0.5.
    Put16(data, 0x4000);
    Put16(data, 0xC000);
    // fmt bodies of 16, 18 and 40 bytes, with LIST bodies of 3 and 5 (odd, padded) or 4 and 6
    // bytes, placed before and after fmt.
    for (std::size_t fmtExtra : {0u, 2u, 24u}) {
        for (std::size_t listSize : {3u, 4u}) {
            Bytes chunks;
            PutChunk(chunks, "LIST", Bytes(listSize, 'x'));
            PutChunk(chunks, "fmt ", Fmt(1, 1, 22050, 16, fmtExtra));
            PutChunk(chunks, "LIST", Bytes(listSize + 2, 'y'));
            PutChunk(chunks, "data", data);
            const Read r = ReadFile(dir.Write("c.wav", Riff(chunks)));
            EXPECT_EQ(r.result, 1) << fmtExtra << " " << listSize;
            EXPECT_EQ(r.left, (std::vector<float>{0.5f, -0.5f}));
        }
    }
}

TEST(ReadWavFile, RejectsMalformedFiles)
{
    TempDir dir;
    Bytes data(4, 0);
    const Bytes good = Wav(Fmt(1, 1, 8000, 16), data);
    Bytes dataFirst;
    PutChunk(dataFirst, "data", data);
    PutChunk(dataFirst, "fmt ", Fmt(1, 1, 8000, 16));
    Bytes badRiff = good;
    // Byte 0 starts the "RIFF" id.
    badRiff[0] = 'X';
    Bytes badWave = good;
    // Byte 8 starts the "WAVE" form type.
    badWave[8] = 'X';
    Bytes unpadded; // odd chunk without its pad byte: the walk lands off the next id
    PutChunk(unpadded, "LIST", Bytes(3, 'z'), false);
    PutChunk(unpadded, "fmt ", Fmt(1, 1, 8000, 16));
    PutChunk(unpadded, "data", data);
    Bytes noData;
    PutChunk(noData, "fmt ", Fmt(1, 1, 8000, 16));
    struct Case {
        const char* what;
        Bytes bytes;
    } const cases[] = {
        {"empty", {}},
        {"not RIFF", badRiff},
        {"not WAVE", badWave},
        {"data before fmt", Riff(dataFirst)},
        {"short fmt", Wav(Bytes(14, 0), data)},
        {"no data", Riff(noData)},
        {"odd chunk unpadded", Riff(unpadded)},
        {"12 bits", Wav(Fmt(1, 1, 8000, 12), data)},
        {"3 channels", Wav(Fmt(1, 3, 8000, 16), Bytes(6, 0))},
        {"truncated header", Bytes(good.begin(), good.begin() + 30)},
    };
    for (const auto& c : cases) {
        float* l = nullptr;
        float* r = nullptr;
        // The outputs are preset to 7 to show that failure resets them to 0 frames, 1 channel,
        // 44100 Hz and null buffers.
        int frames = 7, channels = 7, rate = 7;
        EXPECT_EQ(ReadWavFile(&l, &r, dir.Write("bad.wav", c.bytes).c_str(), &frames, &channels, &rate), 0) << c.what;
        EXPECT_EQ(frames, 0) << c.what;
        EXPECT_EQ(channels, 1) << c.what;
        EXPECT_EQ(rate, 44100) << c.what;
        EXPECT_EQ(l, nullptr) << c.what;
        EXPECT_EQ(r, nullptr) << c.what;
    }
    float* l = nullptr;
    int frames, channels, rate;
    // A missing file must also fail. No right output is requested.
    EXPECT_EQ(ReadWavFile(&l, nullptr, dir.File("missing.wav").c_str(), &frames, &channels, &rate), 0);
}

TEST(ReadWavFile, SizesThatDoNotMatchTheFile)
{
    TempDir dir;
    // A partial last frame is ignored.
    Bytes partial = Wav(Fmt(1, 2, 8000, 16), Bytes{0x00, 0x40, 0x00, 0xC0, 0x11, 0x22});
    const Read p = ReadFile(dir.Write("p.wav", partial));
    EXPECT_EQ(p.frames, 1);
    EXPECT_EQ(p.left, std::vector<float>{0.5f});
    // Zero frames: success with empty arrays.
    const Read empty = ReadFile(dir.Write("e.wav", Wav(Fmt(1, 1, 8000, 16), {})));
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.frames, 0);
    // A cut-off file keeps the header's count; the frames it lacks are silence.
    Bytes cut = Wav(Fmt(1, 2, 8000, 16), Bytes{0x00, 0x40, 0x00, 0xC0});
    // The data size field sits 8 bytes from the end, before the 4 sample bytes. Setting it to 40
    // claims 40 / 4 = 10 frames.
    cut[cut.size() - 8] = 40; // the data chunk claims 10 frames, holds 1
    const Read c = ReadFile(dir.Write("c.wav", cut));
    EXPECT_EQ(c.result, 2);
    ASSERT_EQ(c.frames, 10);
    // The 9 frames the file lacks come back as zeros in both channels.
    EXPECT_EQ(c.left, (std::vector<float>{0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.right, (std::vector<float>{-0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A placeholder size far beyond the file reads the frames present.
    Bytes streaming = Wav(Fmt(1, 1, 8000, 16), Bytes{0x00, 0x40, 0x00, 0xC0});
    for (int i = 0; i < 4; ++i)
        streaming[streaming.size() - 8 + i] = 0xFF;
    const Read s = ReadFile(dir.Write("s.wav", streaming));
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.left, (std::vector<float>{0.5f, -0.5f}));
}

// sox writes these; their values are known integers, so the expected floats are exact.
TEST(ReadWavFile, ReadsWhatSoxWrites)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox missing";
    TempDir dir;
    // Both 16-bit extremes are included, along with values near zero.
    const std::vector<std::int16_t> values = {-32768, 32767, 0, 1, -1, 12345, -23456};
    {
        std::ofstream raw(dir.File("in.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
    }
    struct Case {
        const char* encoding;
        int channels;
    } const cases[] = {
        {"-b 8 -e unsigned-integer", 1},  {"-b 16 -e signed-integer", 1}, {"-b 24 -e signed-integer", 1},
        {"-b 32 -e floating-point", 1},   {"-b 32 -e signed-integer", 1}, {"-b 16 -e signed-integer", 2},
        {"-b 24 -e signed-integer", 2},   {"-b 8 -e unsigned-integer", 2}, {"-b 32 -e floating-point", 2},
    };
    for (const auto& c : cases) {
        const std::string wav = dir.File("sox.wav");
        // -D turns off dither so the conversions are deterministic, and -V1 limits messages to
        // errors. 2>&1 makes any message fail the ASSERT below.
        const std::string cmd = "sox -V1 -D -t raw -r 22050 -e signed-integer -b 16 -c " + std::to_string(c.channels) + " "
            + dir.File("in.raw") + " " + c.encoding + " " + wav + " 2>&1";
        ASSERT_EQ(Shell(cmd), "") << cmd;
        const Read r = ReadFile(wav);
        // 7 values in stereo make 3 frames by integer division, and the reader is expected to
        // report 3.
        const int frames = static_cast<int>(values.size()) / c.channels;
        ASSERT_EQ(r.result, c.channels) << c.encoding;
        EXPECT_EQ(r.rate, 22050);
        ASSERT_EQ(r.frames, frames) << c.encoding;
        const bool eightBit = std::strstr(c.encoding, "-b 8") != nullptr;
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const int v = values[static_cast<std::size_t>(i * c.channels + ch)];
                // 8 bits keep the top byte, rounded by sox to nearest.
                const float want = eightBit ? static_cast<float>(std::min(127, static_cast<int>(std::lround(v / 256.0))) / 128.0)
                                            : static_cast<float>(v / 32768.0);
                EXPECT_EQ(ch == 0 ? r.left[static_cast<std::size_t>(i)] : r.right[static_cast<std::size_t>(i)], want)
                    << c.encoding << " ch " << c.channels << " frame " << i;
            }
        }
    }
}

#ifdef ORVANTA_DESKTOP
TEST(WriteWavFile, WritesTheFloatStereoLayout)
{
    TempDir dir;
    const std::vector<float> left = {0.25f, -1.0f, 3.5f};
    const std::vector<float> right = {-0.125f, 1e-30f, -7.0f};
    const std::string path = dir.File("out.wav");
    ASSERT_EQ(WriteWavFile(48000, path.c_str(), 3, left.data(), right.data()), 2);
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 46-byte header holds an 18-byte fmt body, followed by 8 bytes per stereo float frame.
    ASSERT_EQ(bytes.size(), 46u + 8 * 3);
    Bytes want = {'R', 'I', 'F', 'F'};
    // The RIFF size is the file size minus its first 8 bytes: 38 + 24.
    Put32(want, 38 + 8 * 3);
    want.insert(want.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(want, 18);
    Put16(want, 3);
    Put16(want, 2);
    Put32(want, 48000);
    // 8 bytes per frame: two 4-byte floats, which also sets the block align below.
    Put32(want, 48000 * 8);
    Put16(want, 8);
    Put16(want, 32);
    // An extension size of 0 ends the 18-byte fmt body.
    Put16(want, 0);
    want.insert(want.end(), {'d', 'a', 't', 'a'});
    Put32(want, 24);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 46), want);

    const Read r = ReadFile(path);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.rate, 48000);
    // The comparison is bitwise, so 1e-30, 3.5 and -7 must come back exactly as written.
    EXPECT_EQ(std::memcmp(r.left.data(), left.data(), 12), 0);
    EXPECT_EQ(std::memcmp(r.right.data(), right.data(), 12), 0);
    // A path inside a missing directory cannot be written, and 0 is returned.
    EXPECT_EQ(WriteWavFile(48000, dir.File("no/such/dir.wav").c_str(), 3, left.data(), right.data()), 0);
}

Bytes Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file size limit stands for a full disk: the write fails part way.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process once the limit is passed. Ignoring it makes the
        // write fail with an error.
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // else the process is killed
        rlimit limit = saved_;
        // Only the soft limit is lowered. The saved values are restored in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(WriteWavFile, AFailedSaveKeepsThePreviousTake)
{
    TempDir dir;
    const std::string path = dir.File("take.wav");
    const std::vector<float> first(100, 0.5f), second(20000, -0.25f);
    ASSERT_EQ(WriteWavFile(44100, path.c_str(), 100, first.data(), first.data()), 2);
    const Bytes before = Contents(path);
    {
        // A 64 KiB limit. 20000 stereo float frames need 46 + 160000 bytes, well past it.
        const FileSizeLimit limit(64 * 1024);
        EXPECT_EQ(WriteWavFile(44100, path.c_str(), 20000, second.data(), second.data()), 0);
    }
    EXPECT_EQ(Contents(path), before);
    // The failed save leaves no other file in the directory.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"take.wav"}); // no partial file left
    // Within the limit the new take replaces the old one whole.
    ASSERT_EQ(WriteWavFile(44100, path.c_str(), 20000, second.data(), second.data()), 2);
    const Read r = ReadFile(path);
    ASSERT_EQ(r.frames, 20000);
    EXPECT_EQ(r.right[19999], -0.25f);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"take.wav"});
}

TEST(WriteWavFile, TakesTooLongForTheSizeFieldsAreRefused)
{
    TempDir dir;
    const std::string path = dir.File("take.wav");
    const std::vector<float> samples(8, 0.5f);
    ASSERT_EQ(WriteWavFile(44100, path.c_str(), 8, samples.data(), samples.data()), 2);
    const Bytes before = Contents(path);
    // 38 + 8N no longer fits 32 bits from N = 536870908 on; the samples are never read.
    for (int frames : {536870908, 1 << 29, 0x7FFFFFFF})
        EXPECT_EQ(WriteWavFile(44100, path.c_str(), frames, samples.data(), samples.data()), 0) << frames;
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"take.wav"});
}

TEST(WriteWavFile, NewFilesGetTheUsualPermissions)
{
    TempDir dir;
    const std::string path = dir.File("take.wav");
    const std::vector<float> samples(8, 0.5f);
    // With umask 022, the expected 0644 means the file was created with mode 0666 before the mask.
    const mode_t mask = umask(022);
    ASSERT_EQ(WriteWavFile(44100, path.c_str(), 8, samples.data(), samples.data()), 2);
    // The previous mask is restored before any assertion can end the test.
    umask(mask);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// More than one 512-frame write, read back by sox.
TEST(WriteWavFile, SoxReadsTheSamplesWeWrote)
{
    if (!HaveSox())
        GTEST_SKIP() << "sox missing";
    TempDir dir;
    // 1500 frames span three 512-frame blocks, the last one partial.
    const int n = 1500;
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i) {
        // Integer sample values divided by 32768 stay exact in float and in sox's conversion, so
        // the comparison can be exact.
        left[static_cast<std::size_t>(i)] = static_cast<float>((i * 37 % 65536) - 32768) / 32768.0f;
        right[static_cast<std::size_t>(i)] = static_cast<float>((i * 101 % 65536) - 32768) / 32768.0f;
    }
    const std::string wav = dir.File("ours.wav");
    ASSERT_EQ(WriteWavFile(44100, wav.c_str(), n, left.data(), right.data()), 2);
    // sox --i prints the rate, the channel count and the samples per channel, one value per line.
    EXPECT_EQ(Shell("sox --i -r " + wav), "44100\n");
    EXPECT_EQ(Shell("sox --i -c " + wav), "2\n");
    EXPECT_EQ(Shell("sox --i -s " + wav), std::to_string(n) + "\n");
    const std::string raw = dir.File("back.raw");
    // Raw little-endian floats come back interleaved left, right, left, right.
    ASSERT_EQ(Shell("sox -D " + wav + " -t raw -e floating-point -b 32 -L " + raw + " 2>&1"), "");
    const std::vector<float> back = ReadRawFloats(raw);
    ASSERT_EQ(back.size(), 2u * n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(back[2 * static_cast<std::size_t>(i)], left[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(back[2 * static_cast<std::size_t>(i) + 1], right[static_cast<std::size_t>(i)]) << i;
    }
}
#endif
} // namespace
