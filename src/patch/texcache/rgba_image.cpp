#include "patch/texcache/rgba_image.h"

#include <algorithm>
#include <cstddef>

namespace {

std::size_t pixelOffset(const PL_RgbaImage& image, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
}

}  // namespace

PL_RgbaImage PL_Rgba_HalveImage(const PL_RgbaImage& source) {
    PL_RgbaImage half;
    half.width = std::max(1, source.width / 2);
    half.height = std::max(1, source.height / 2);
    half.hasAlpha = source.hasAlpha;
    half.pixels.resize(static_cast<std::size_t>(half.width) * static_cast<std::size_t>(half.height) * 4);
    // A side of length 1 has nothing to pair with, so the second sample repeats the first.
    const int stepX = source.width > 1 ? 1 : 0;
    const int stepY = source.height > 1 ? 1 : 0;
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            const int sx = x * 2;
            const int sy = y * 2;
            const std::size_t corners[4] = {pixelOffset(source, sx, sy), pixelOffset(source, sx + stepX, sy),
                                            pixelOffset(source, sx, sy + stepY),
                                            pixelOffset(source, sx + stepX, sy + stepY)};
            const std::size_t target = pixelOffset(half, x, y);
            for (int channel = 0; channel < 4; ++channel) {
                unsigned sum = 2;  // rounds the mean to nearest
                for (const std::size_t corner : corners) sum += source.pixels[corner + channel];
                half.pixels[target + channel] = static_cast<std::uint8_t>(sum / 4);
            }
        }
    }
    return half;
}
