#pragma once
// An 8-bit RGBA picture in rows from the top, four bytes per pixel (red, green, blue, alpha), no padding.

#include <cstdint>
#include <vector>

struct PL_RgbaImage {
    int width = 0;
    int height = 0;
    // Whether the source's pixel format carries alpha; without it every alpha byte is 255.
    bool hasAlpha = false;
    std::vector<std::uint8_t> pixels;
};

// The next smaller mip level: width and height halved (never below 1), each pixel the mean of the up to
// four source pixels it covers.
PL_RgbaImage PL_Rgba_HalveImage(const PL_RgbaImage& source);
