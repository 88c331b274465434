#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture of the virtual screen, read from the screen file that Xvfb keeps in its -fbdir folder
// (XWD format), with pixels as 0xRRGGBB.
class CScreenShot {
public:
    // Reads an XWD file (Xvfb's "Xvfb_screen0"); throws std::runtime_error with the reason when the
    // file is missing or in a form other than 24/32-bit true colour.
    static CScreenShot ReadXwd(const std::string& path);

    // The screen file of the running Xvfb, from ORVANTA_XVFB_FBDIR; empty when the tests run on
    // another display.
    static std::string XvfbScreenPath();

    CScreenShot() = default;
    CScreenShot(int width, int height, std::uint32_t fill = 0);

    int Width() const { return width; }
    int Height() const { return height; }
    std::uint32_t Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void SetPixel(int x, int y, std::uint32_t rgb) { pixels[static_cast<std::size_t>(y) * width + x] = rgb; }

    // The part of the picture at (x, y), clipped to it.
    CScreenShot Crop(int x, int y, int w, int h) const;

    // Writes an 8-bit RGB PNG (stored deflate blocks: no compression library needed).
    void WritePng(const std::string& path) const;

private:
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
