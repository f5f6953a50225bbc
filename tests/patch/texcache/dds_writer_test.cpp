#include "patch/texcache/dds_writer.h"

#include <gtest/gtest.h>

#include "dds_reading.h"

namespace {

PL_DdsImage imageWithLevels(int width, int height, PL_DdsFormat format, int levels) {
    PL_DdsImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    for (int i = 0; i < levels; ++i) {
        image.levels.emplace_back(PL_Dds_LevelBytes(std::max(1, width >> i), std::max(1, height >> i), format),
                                  static_cast<std::uint8_t>(0x10 + i));
    }
    return image;
}

}  // namespace

TEST(DdsWriter, LevelSizesCountWholeBlocks) {
    EXPECT_EQ(PL_Dds_LevelBytes(1, 1, PL_DdsFormat::Dxt1), 8u);
    EXPECT_EQ(PL_Dds_LevelBytes(4, 4, PL_DdsFormat::Dxt1), 8u);
    EXPECT_EQ(PL_Dds_LevelBytes(5, 4, PL_DdsFormat::Dxt1), 16u);
    EXPECT_EQ(PL_Dds_LevelBytes(100, 60, PL_DdsFormat::Dxt1), 25u * 15u * 8u);
    EXPECT_EQ(PL_Dds_LevelBytes(100, 60, PL_DdsFormat::Dxt5), 25u * 15u * 16u);
    EXPECT_EQ(PL_Dds_LevelBytes(1, 7, PL_DdsFormat::Dxt5), 2u * 16u);
}

TEST(DdsWriter, HeaderDescribesTheLevelsThatFollowInOrder) {
    using namespace PL_DdsLayout;
    for (const int levels : {1, 3}) {
        SCOPED_TRACE(std::to_string(levels) + " levels");
        const PL_DdsImage image = imageWithLevels(100, 60, PL_DdsFormat::Dxt5, levels);
        std::vector<std::uint8_t> dds;
        ASSERT_TRUE(PL_Dds_Write(image, dds, nullptr));
        EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
        EXPECT_EQ(DdsField(dds, 4), 124u);
        // caps, height, width, pixel format, linear size; plus the mip-map count when there are levels
        EXPECT_EQ(DdsField(dds, kHeaderFlagsOffset), 0x81007u | (levels > 1 ? kFlagMipMapCount : 0u));
        EXPECT_EQ(DdsField(dds, kHeightOffset), 60u);
        EXPECT_EQ(DdsField(dds, kWidthOffset), 100u);
        EXPECT_EQ(DdsField(dds, kLinearSizeOffset), image.levels[0].size());
        EXPECT_EQ(DdsField(dds, kMipMapCountOffset), levels > 1 ? 3u : 0u);
        EXPECT_EQ(DdsField(dds, 4 + 72), 32u);  // pixel format size
        EXPECT_EQ(DdsField(dds, 4 + 76), 4u);   // four-character code present
        EXPECT_EQ(DdsFourCc(dds), "DXT5");
        EXPECT_EQ(DdsField(dds, kCapsOffset), levels > 1 ? 0x401008u : 0x1000u);
        std::size_t offset = kDataOffset;
        for (const auto& level : image.levels) {
            ASSERT_LE(offset + level.size(), dds.size());
            EXPECT_TRUE(std::equal(level.begin(), level.end(), dds.begin() + static_cast<std::ptrdiff_t>(offset)));
            offset += level.size();
        }
        EXPECT_EQ(offset, dds.size());
    }
}

TEST(DdsWriter, RefusesLevelsThatDoNotFitTheDimensions) {
    PL_DdsImage wrongSize = imageWithLevels(64, 64, PL_DdsFormat::Dxt1, 2);
    wrongSize.levels[1].pop_back();
    PL_DdsImage wrongFormat = imageWithLevels(64, 64, PL_DdsFormat::Dxt1, 1);
    wrongFormat.format = PL_DdsFormat::Dxt5;
    PL_DdsImage noLevels = imageWithLevels(64, 64, PL_DdsFormat::Dxt1, 0);
    PL_DdsImage noPixels = imageWithLevels(64, 64, PL_DdsFormat::Dxt1, 1);
    noPixels.width = 0;
    for (const PL_DdsImage* image : {&wrongSize, &wrongFormat, &noLevels, &noPixels}) {
        std::vector<std::uint8_t> dds = {7};
        std::string error;
        EXPECT_FALSE(PL_Dds_Write(*image, dds, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(dds, std::vector<std::uint8_t>{7});
    }
}
