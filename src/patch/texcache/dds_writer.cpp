#include "patch/texcache/dds_writer.h"

#include <algorithm>
#include <utility>

#include "base/byte_order.h"

namespace {

constexpr std::uint32_t kFlagCaps = 0x1;
constexpr std::uint32_t kFlagHeight = 0x2;
constexpr std::uint32_t kFlagWidth = 0x4;
constexpr std::uint32_t kFlagPixelFormat = 0x1000;
constexpr std::uint32_t kFlagLinearSize = 0x80000;
constexpr std::uint32_t kCapsComplex = 0x8;
constexpr std::uint32_t kCapsTexture = 0x1000;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t kPixelFormatFourCc = 0x4;
constexpr std::size_t kPixelFormatOffset = 4 + 72;

constexpr std::uint32_t fourCc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

bool levelsMatch(const PL_DdsImage& image, std::string* error) {
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const int width = std::max(1, image.width >> i);
        const int height = std::max(1, image.height >> i);
        if (image.levels[i].size() != PL_Dds_LevelBytes(width, height, image.format)) {
            if (error) *error = "DDS level " + std::to_string(i) + " has the wrong size";
            return false;
        }
    }
    return true;
}

// Fields not written stay as the zeroes the buffer starts with.
void writeHeader(const PL_DdsImage& image, std::uint8_t* file) {
    using namespace PL_DdsLayout;
    const bool mipmapped = image.levels.size() > 1;
    PL_Bytes_WriteLe32(file, fourCc('D', 'D', 'S', ' '));
    PL_Bytes_WriteLe32(file + 4, static_cast<std::uint32_t>(kHeaderSize));
    PL_Bytes_WriteLe32(file + kHeaderFlagsOffset, kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat |
                                                      kFlagLinearSize | (mipmapped ? kFlagMipMapCount : 0));
    PL_Bytes_WriteLe32(file + kHeightOffset, static_cast<std::uint32_t>(image.height));
    PL_Bytes_WriteLe32(file + kWidthOffset, static_cast<std::uint32_t>(image.width));
    PL_Bytes_WriteLe32(file + kLinearSizeOffset, static_cast<std::uint32_t>(image.levels[0].size()));
    PL_Bytes_WriteLe32(file + kMipMapCountOffset, mipmapped ? static_cast<std::uint32_t>(image.levels.size()) : 0);
    PL_Bytes_WriteLe32(file + kPixelFormatOffset, kPixelFormatSize);
    PL_Bytes_WriteLe32(file + kPixelFormatOffset + 4, kPixelFormatFourCc);
    PL_Bytes_WriteLe32(file + kFourCcOffset,
                       image.format == PL_DdsFormat::Dxt5 ? fourCc('D', 'X', 'T', '5') : fourCc('D', 'X', 'T', '1'));
    PL_Bytes_WriteLe32(file + kCapsOffset, kCapsTexture | (mipmapped ? kCapsComplex | kCapsMipMap : 0));
}

}  // namespace

std::size_t PL_Dds_BlockBytes(PL_DdsFormat format) { return format == PL_DdsFormat::Dxt5 ? 16 : 8; }

std::size_t PL_Dds_LevelBytes(int width, int height, PL_DdsFormat format) {
    const std::size_t blocksAcross = (static_cast<std::size_t>(width) + 3) / 4;
    const std::size_t blocksDown = (static_cast<std::size_t>(height) + 3) / 4;
    return blocksAcross * blocksDown * PL_Dds_BlockBytes(format);
}

bool PL_Dds_Write(const PL_DdsImage& image, std::vector<std::uint8_t>& out, std::string* error) {
    // Beyond 31 levels the halving runs past any 32-bit side.
    if (image.width < 1 || image.height < 1 || image.levels.empty() || image.levels.size() > 31) {
        if (error) *error = "DDS image has no pixels or too many levels";
        return false;
    }
    if (!levelsMatch(image, error)) return false;
    std::size_t total = PL_DdsLayout::kDataOffset;
    for (const auto& level : image.levels) total += level.size();
    std::vector<std::uint8_t> file(total);
    writeHeader(image, file.data());
    std::size_t offset = PL_DdsLayout::kDataOffset;
    for (const auto& level : image.levels) {
        std::copy(level.begin(), level.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        offset += level.size();
    }
    out = std::move(file);
    return true;
}
