/*
 * Decodes one image to RGBA, then alternates compressing the current level into 4 x 4 blocks and
 * halving it, until the wanted number of levels is collected for the DDS writer. The format is
 * chosen once, from the decoded image, and holds for the whole chain. The public entry point wraps
 * this in a catch for exceptions and sorts failures into those of the image and those of memory,
 * which decides whether the texture is tried again.
 */
#include "patch/texcache/texture_convert.h"

#include <squish.h>

#include <algorithm>
#include <exception>
#include <new>

#include "patch/texcache/dds_writer.h"
#include "patch/texcache/jxr_decode.h"
#include "patch/texcache/rgba_image.h"

namespace {

// The longer side sets the length: 8 x 2 goes through 8, 4, 2 and 1, which is 4 levels.
int fullChainLength(int width, int height) {
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side /= 2) ++levels;
    return levels;
}

// Block by block rather than through the library's whole-image call, which runs an OpenMP team of its
// own: the cache builder already gives each core a texture, and more threads per texture only contend.
std::vector<std::uint8_t> compressLevel(const PL_RgbaImage& level, PL_DdsFormat format, PL_DxtFit fit) {
    // The loop below advances through this buffer without a bound check, so its size must count
    // partly covered edge blocks as whole ones.
    std::vector<std::uint8_t> blocks(PL_Dds_LevelBytes(level.width, level.height, format));
    const int flags = (format == PL_DdsFormat::Dxt5 ? squish::kDxt5 : squish::kDxt1) |
                      (fit == PL_DxtFit::Cluster ? squish::kColourClusterFit : squish::kColourRangeFit);
    const std::size_t blockBytes = PL_Dds_BlockBytes(format);
    std::uint8_t* out = blocks.data();
    for (int top = 0; top < level.height; top += 4) {
        for (int left = 0; left < level.width; left += 4) {
            std::uint8_t block[16 * 4] = {};
            // One bit per pixel that lies inside the image, so that padding does not affect the
            // block's colours. In a 6 x 6 level, the block at left 4, top 0 has only its first two
            // columns inside, which gives the mask 0x3333.
            int mask = 0;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    if (left + x >= level.width || top + y >= level.height) continue;
                    const std::size_t from =
                        (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(level.width) +
                         static_cast<std::size_t>(left + x)) *
                        4;
                    std::copy_n(level.pixels.data() + from, 4, block + (y * 4 + x) * 4);
                    mask |= 1 << (y * 4 + x);
                }
            }
            squish::CompressMasked(block, mask, out, flags);
            out += blockBytes;
        }
    }
    return blocks;
}

bool convert(const std::uint8_t* data, std::size_t size, int mipLevels, std::vector<std::uint8_t>& dds,
             std::string* error, PL_DxtFit fit, PL_TextureFailure* failure) {
    PL_RgbaImage level;
    if (!PL_Jxr_Decode(data, size, level, error, failure)) return false;
    PL_DdsImage image;
    image.width = level.width;
    image.height = level.height;
    image.format = level.hasAlpha ? PL_DdsFormat::Dxt5 : PL_DdsFormat::Dxt1;
    const int levels = PL_Texture_MipLevelCount(mipLevels, level.width, level.height);
    for (int i = 0; i < levels; ++i) {
        // Each level is made from the one before it and replaces it, so a level must be compressed
        // before it is halved.
        if (i > 0) level = PL_Rgba_HalveImage(level);
        image.levels.push_back(compressLevel(level, image.format, fit));
    }
    if (PL_Dds_Write(image, dds, error)) return true;
    if (failure) *failure = PL_TextureFailure::Image;
    return false;
}

}  // namespace

int PL_Texture_MipLevelCount(int requested, int width, int height) {
    const int asked = std::clamp(requested, 1, 3);
    // A request for 5 levels on a 2 x 2 image is first cut to 3, then to the 2 that the image has.
    return std::min(asked, fullChainLength(width, height));
}

bool PL_Texture_ConvertJxrToDds(const std::uint8_t* data, std::size_t size, int mipLevels,
                                std::vector<std::uint8_t>& dds, std::string* error, PL_DxtFit fit,
                                PL_TextureFailure* failure) {
    if (failure) *failure = PL_TextureFailure::None;
    try {
        // The catch for bad_alloc must stay ahead of the one for its base class, or running out of
        // memory would be blamed on the image.
        return convert(data, size, mipLevels, dds, error, fit, failure);
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory while converting a texture";
        if (failure) *failure = PL_TextureFailure::Memory;
    } catch (const std::exception& e) {
        if (error) *error = std::string("texture conversion failed: ") + e.what();
        if (failure) *failure = PL_TextureFailure::Image;
    }
    return false;
}

std::uint64_t PL_Texture_JobMemoryBytes(const PL_JxrImageInfo& info, std::size_t fileBytes) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    // The 2 bytes per pixel are 1 for the next level (a quarter of the pixels at 4 bytes each) and
    // 1 for the first level's blocks at DXT5 size. A 1024 x 1024 image adds 2 MiB here.
    return PL_Jxr_DecodeBufferBytes(info) + pixels * 2 + 2 * static_cast<std::uint64_t>(fileBytes);
}
