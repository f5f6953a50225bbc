#include "patch/texcache/rgba_image.h"

#include <gtest/gtest.h>

namespace {

PL_RgbaImage greyImage(int width, int height, std::initializer_list<int> values) {
    PL_RgbaImage image;
    image.width = width;
    image.height = height;
    for (const int value : values) {
        const auto v = static_cast<std::uint8_t>(value);
        image.pixels.insert(image.pixels.end(), {v, v, v, v});
    }
    return image;
}

}  // namespace

TEST(RgbaImage, HalvingAveragesEachTwoByTwoSquareAndKeepsOneForASingleRowOrColumn) {
    const struct {
        const char* name;
        PL_RgbaImage source;
        PL_RgbaImage expected;
    } cases[] = {
        {"2x2 rounds to nearest", greyImage(2, 2, {0, 1, 1, 1}), greyImage(1, 1, {1})},
        {"4x2", greyImage(4, 2, {0, 4, 8, 8, 4, 8, 8, 8}), greyImage(2, 1, {4, 8})},
        {"3x3 drops the odd edge", greyImage(3, 3, {4, 4, 99, 8, 8, 99, 99, 99, 99}), greyImage(1, 1, {6})},
        {"1x4 pairs down the column", greyImage(1, 4, {0, 10, 20, 40}), greyImage(1, 2, {5, 30})},
        {"4x1 pairs along the row", greyImage(4, 1, {0, 10, 20, 40}), greyImage(2, 1, {5, 30})},
        {"1x1 stays", greyImage(1, 1, {77}), greyImage(1, 1, {77})},
    };
    for (const auto& c : cases) {
        const PL_RgbaImage half = PL_Rgba_HalveImage(c.source);
        EXPECT_EQ(half.width, c.expected.width) << c.name;
        EXPECT_EQ(half.height, c.expected.height) << c.name;
        EXPECT_EQ(half.pixels, c.expected.pixels) << c.name;
    }
}
