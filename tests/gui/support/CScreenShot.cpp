/*
 * Reads Xvfb's XWD screen dump into an array of 0xRRGGBB pixels, and writes such arrays out as
 * uncompressed PNG files. ReadXwd parses the header words with BigEndian32 and checks that the
 * picture is a true-colour Z pixmap. It then builds each pixel from its bytes in the declared byte
 * order and narrows each channel to 8 bits through Channel. WritePng builds the PNG itself:
 * PutChunk frames each chunk with its length and Crc32 checksum, and the image data is a zlib
 * stream of stored deflate blocks, so no compression library is used. Crop copies a clipped
 * rectangle through Pixel and SetPixel.
 */
#include "tests/gui/support/CScreenShot.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {
// XWD header fields, each a big-endian 32-bit word, in file order.
enum XwdField {
    headerSize, fileVersion, pixmapFormat, pixmapDepth, pixmapWidth, pixmapHeight, xOffset,
    byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, bitsPerPixel, bytesPerLine, visualClass,
    redMask, greenMask, blueMask, bitsPerRgb, colormapEntries, colourCount, xwdFieldCount
};
// The XWD values for a Z pixmap and for the TrueColor visual class, the only ones accepted;
// colourEntrySize is the size of one colour map entry, and those entries are skipped between the
// header and the pixels.
constexpr std::uint32_t zPixmap = 2;
constexpr std::uint32_t trueColour = 4;
constexpr std::size_t colourEntrySize = 12;

// Reads four bytes, most significant first; p must have four readable bytes, which ReadXwd ensures
// by checking the file holds the whole header before reading it.
std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Extracts the 8-bit channel under mask (masks of up to 8 bits are widened to 8).
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask)
{
    // A zero mask would make the shift search below run forever, so it gives a zero channel
    // instead.
    if (mask == 0)
        return 0;
    // shift ends at the lowest set bit and bits counts the run of set bits above it; for 0xF800
    // that is shift 11 and bits 5.
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    int bits = 0;
    while (mask >> (shift + bits) & 1)
        ++bits;
    std::uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits; narrower ones are scaled so that all ones maps to 255,
    // e.g. a 5-bit value of 31 gives 31 * 255 / 31 = 255 and 16 gives 131.
    return bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1);
}

std::uint32_t Crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0)
{
    // The 256-entry table is built once, on the first call, for the reflected CRC-32 that PNG
    // chunks carry.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit lets an earlier result be passed back as crc to continue the
    // checksum over more bytes.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBigEndian32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// The whole chunk is built in memory. The length counts only the data, while the checksum covers
// the four type bytes and the data, which is why it starts 4 bytes in, past the length.
void PutChunk(std::ofstream& file, const char* type, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> chunk;
    PutBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutBigEndian32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
}
}

// The pixel count is multiplied in size_t so that width times height cannot overflow int.
CScreenShot::CScreenShot(int width, int height, std::uint32_t fill)
    : width(width), height(height), pixels(static_cast<std::size_t>(width) * height, fill)
{
}

// Empty when the variable is unset or empty; std::filesystem::exists is false for an empty path,
// so callers can test the result directly.
std::string CScreenShot::XvfbScreenPath()
{
    const char* dir = std::getenv("ORVANTA_XVFB_FBDIR");
    return dir && *dir ? std::string(dir) + "/Xvfb_screen0" : std::string();
}

CScreenShot CScreenShot::ReadXwd(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    // The whole file is read into memory, and every later offset indexes into this buffer.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size is tested before any header word is read, so BigEndian32 never reads past the end.
    if (bytes.size() < xwdFieldCount * 4)
        throw std::runtime_error(path + ": shorter than an XWD header");
    std::array<std::uint32_t, xwdFieldCount> h{};
    for (int i = 0; i < xwdFieldCount; ++i)
        h[i] = BigEndian32(&bytes[i * 4]);
    // Only version 7 files with Z pixmaps, true-colour visuals and 24- or 32-bit pixels are read;
    // anything else throws.
    if (h[fileVersion] != 7 || h[pixmapFormat] != zPixmap || h[visualClass] != trueColour
        || (h[bitsPerPixel] != 32 && h[bitsPerPixel] != 24))
        throw std::runtime_error(path + ": not a 24/32-bit true-colour XWD picture");
    // Pixel data starts after the header and the colour map entries: a 100-byte header with 256
    // colours puts it at 100 + 256 * 12 = 3172.
    const std::size_t offset = h[headerSize] + std::size_t(h[colourCount]) * colourEntrySize;
    const std::size_t bytesPerPixel = h[bitsPerPixel] / 8;
    // Each row must hold width pixels, and the file must hold every row at bytesPerLine apart. The
    // 32768 limit keeps the dimensions small enough for int and for the size arithmetic below.
    if (h[pixmapWidth] == 0 || h[pixmapHeight] == 0 || h[pixmapWidth] > 1 << 15 || h[pixmapHeight] > 1 << 15
        || h[bytesPerLine] < h[pixmapWidth] * bytesPerPixel
        || bytes.size() < offset + std::size_t(h[bytesPerLine]) * h[pixmapHeight])
        throw std::runtime_error(path + ": XWD picture truncated");

    CScreenShot shot(static_cast<int>(h[pixmapWidth]), static_cast<int>(h[pixmapHeight]));
    // byteOrder 0 is X's LSBFirst; otherwise the first byte of a pixel is the most significant.
    const bool lsbFirst = h[byteOrder] == 0;
    for (int y = 0; y < shot.height; ++y) {
        const unsigned char* row = &bytes[offset + std::size_t(y) * h[bytesPerLine]];
        for (int x = 0; x < shot.width; ++x) {
            const unsigned char* p = row + x * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (std::size_t b = 0; b < bytesPerPixel; ++b)
                pixel |= std::uint32_t(lsbFirst ? p[b] : p[bytesPerPixel - 1 - b]) << (8 * b);
            // Each channel is found through its own mask, so any layout of red, green and blue in
            // the server's pixels ends up as 0xRRGGBB.
            shot.SetPixel(x, y, Channel(pixel, h[redMask]) << 16 | Channel(pixel, h[greenMask]) << 8
                              | Channel(pixel, h[blueMask]));
        }
    }
    return shot;
}

CScreenShot CScreenShot::Crop(int x, int y, int w, int h) const
{
    // The near edges are clamped to the picture and the far edges to no less than the near ones. A
    // rectangle partly outside is cut down, and one wholly outside or of negative size gives an
    // empty picture: Crop(90, -5, 20, 10) of a 100 by 100 picture gives 10 by 5 pixels taken from
    // (90, 0).
    const int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
    const int x1 = std::clamp(x + w, x0, width), y1 = std::clamp(y + h, y0, height);
    CScreenShot part(x1 - x0, y1 - y0);
    for (int j = y0; j < y1; ++j)
        for (int i = x0; i < x1; ++i)
            part.SetPixel(i - x0, j - y0, Pixel(i, j));
    return part;
}

void CScreenShot::WritePng(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    // The fixed eight-byte signature that every PNG file starts with.
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.write(reinterpret_cast<const char*>(signature), sizeof signature);

    // IHDR holds width and height as big-endian words followed by the five one-byte fields.
    std::vector<unsigned char> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    PutChunk(file, "IHDR", header);

    // Scan lines, each led by filter type 0.
    std::vector<unsigned char> raw;
    // Each row is one filter byte plus three bytes per pixel; a 100 by 100 picture gives 100 * 301
    // = 30100 bytes.
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = Pixel(x, y);
            // Pixels are written red, green, blue from bits 16, 8 and 0 of the 0xRRGGBB value; the
            // top byte is dropped.
            raw.insert(raw.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p)});
        }
    }
    // A zlib stream of stored blocks, closed by the Adler-32 of the raw bytes.
    std::vector<unsigned char> zlib = {0x78, 0x01};
    // A stored deflate block holds at most 65535 bytes, because its length is a 16-bit field.
    constexpr std::size_t maxStored = 65535;
    std::size_t pos = 0;
    // The do-while gives an empty picture one final empty block, so the stream is always
    // terminated.
    do {
        const std::size_t n = std::min(maxStored, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // The block header byte sets only the final-block bit; the block type bits stay zero,
        // which means a stored block.
        zlib.push_back(last ? 1 : 0);
        // The length and then its ones' complement, each little-endian as deflate requires.
        zlib.insert(zlib.end(), {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                    raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes; reducing modulo 65521 after each byte keeps both sums
    // far below 2^32.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // zlib stores the checksum big-endian, with the b sum in the high half.
    PutBigEndian32(zlib, b << 16 | a);
    PutChunk(file, "IDAT", zlib);
    // IEND has no data, so its checksum covers only the type.
    PutChunk(file, "IEND", {});
    // A single check at the end is enough, because a failed write leaves the stream failed for all
    // later writes.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}
