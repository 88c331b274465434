/*
 * Checks CScreenShot end to end: pictures built with SetPixel are written with WritePng, then
 * decoded by a Python script that verifies every chunk's CRC, inflates the image data with zlib
 * and prints the header and each pixel as hex. A TempDir holds each test's files, Decode's script
 * included, and deletes them when the test ends.
 */
#include "tests/gui/support/CScreenShot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
// Python's own zlib and CRC decode the file: a check independent of the writer.
const char* decoder = R"(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(d):
    n, = struct.unpack('>I', d[pos:pos + 4]); kind = d[pos + 4:pos + 8]; body = d[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body)
    if kind == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw = zlib.decompress(idat)
print(w, h, depth, colour)
for y in range(h):
    row = raw[y * (1 + 3 * w):(y + 1) * (1 + 3 * w)]
    assert row[0] == 0
    print(' '.join('%02x%02x%02x' % tuple(row[1 + 3 * x:4 + 3 * x]) for x in range(w)))
)";

// The script exits nonzero on any failed assert, so the pclose check below fails the test and
// shows what the script printed.
std::string Decode(const std::filesystem::path& png)
{
    const auto script = png.parent_path() / "decode.py";
    std::ofstream(script) << decoder;
    const std::string command = "python3 " + script.string() + " " + png.string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    return out;
}

// The directory name carries the process id, and remove_all in the destructor also deletes
// decode.py.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("shot-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};
}

TEST(CScreenShot, PngDecodesToTheSamePixels)
{
    TempDir dir;
    CScreenShot shot(3, 2, 0x102030);
    shot.SetPixel(0, 0, 0xFF0000);
    shot.SetPixel(2, 1, 0x00FF80);
    shot.WritePng((dir.path / "a.png").string());
    // The header prints as width, height, bit depth and PNG colour type, so "3 2 8 2" is a 3 by 2
    // picture with 8-bit RGB; unset pixels keep the fill 0x102030.
    EXPECT_EQ(Decode(dir.path / "a.png"), "3 2 8 2\nff0000 102030 102030\n102030 102030 00ff80\n");
}

// A picture larger than one stored deflate block (65535 bytes) is split across several.
TEST(CScreenShot, LargePngSpansSeveralStoredBlocks)
{
    TempDir dir;
    CScreenShot shot(200, 120, 0x808080);
    shot.SetPixel(199, 119, 0x0000FF);
    shot.WritePng((dir.path / "b.png").string());
    // Each row is 1 filter byte plus 3 × 200 = 601 bytes, and 120 rows make 72120 bytes, which is
    // more than one 65535-byte block.
    const std::string out = Decode(dir.path / "b.png");
    EXPECT_EQ(out.substr(0, out.find('\n')), "200 120 8 2");
    // The last 14 characters are the final row's last two pixels, so the one changed corner pixel
    // shows the rows were joined in order.
    EXPECT_EQ(out.substr(out.size() - 14), "808080 0000ff\n");
}

TEST(CScreenShot, CropClipsToThePicture)
{
    CScreenShot shot(4, 4, 0);
    shot.SetPixel(3, 3, 7);
    // The 10 by 10 request from (2,2) is clipped to the 2 by 2 that remains, so source pixel (3,3)
    // ends up at (1,1).
    const CScreenShot part = shot.Crop(2, 2, 10, 10);
    EXPECT_EQ(part.Width(), 2);
    EXPECT_EQ(part.Height(), 2);
    EXPECT_EQ(part.Pixel(1, 1), 7u);
}

TEST(CScreenShot, MissingOrForeignScreenFileIsReported)
{
    TempDir dir;
    EXPECT_THROW(CScreenShot::ReadXwd((dir.path / "none").string()), std::runtime_error);
    // Both a missing file and a file too short to hold a header have to throw.
    std::ofstream(dir.path / "short") << "not a picture";
    EXPECT_THROW(CScreenShot::ReadXwd((dir.path / "short").string()), std::runtime_error);
}
