#pragma once
// DirectDraw Surface files of S3TC-compressed textures: the magic "DDS ", the standard 124-byte header,
// then the levels, largest first, each of ceil(width / 4) x ceil(height / 4) blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PL_DdsFormat { Dxt1, Dxt5 };

namespace PL_DdsLayout {
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kDataOffset = kMagicSize + kHeaderSize;
constexpr std::size_t kHeaderFlagsOffset = 4 + 4;  // from the file's start
constexpr std::size_t kHeightOffset = 4 + 8;
constexpr std::size_t kWidthOffset = 4 + 12;
constexpr std::size_t kLinearSizeOffset = 4 + 16;
constexpr std::size_t kMipMapCountOffset = 4 + 24;
constexpr std::size_t kFourCcOffset = 4 + 80;
constexpr std::size_t kCapsOffset = 4 + 104;

constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kCapsMipMap = 0x400000;
}  // namespace PL_DdsLayout

struct PL_DdsImage {
    int width = 0;
    int height = 0;
    PL_DdsFormat format = PL_DdsFormat::Dxt1;
    // levels[i] is the level of max(1, width >> i) x max(1, height >> i) pixels.
    std::vector<std::vector<std::uint8_t>> levels;
};

// Bytes of one block of the format: 8 for DXT1, 16 for DXT5.
std::size_t PL_Dds_BlockBytes(PL_DdsFormat format);

// Bytes of one compressed level of the given size.
std::size_t PL_Dds_LevelBytes(int width, int height, PL_DdsFormat format);

// Writes the whole file into out (replacing its content). More than one level sets the mip-map count, its
// flag and the mip-map and complex capabilities; a single level leaves them zero. Fails, leaving out
// untouched, when a level's size does not match its dimensions or there is no level.
bool PL_Dds_Write(const PL_DdsImage& image, std::vector<std::uint8_t>& out, std::string* error);
