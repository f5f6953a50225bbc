#pragma once
// Conversion of one JPEG XR texture into a DDS texture for the texture cache.
//
// The image is decoded (jxr_decode.h, with its size bound), compressed per level as DXT1, or DXT5 when the
// decoded pixel format has alpha, and written behind the standard DDS header (dds_writer.h).
// Safe to call from several threads at once on different images; nothing is shared between calls, and
// each call runs on its caller's thread alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/texcache/jxr_decode.h"

// How libsquish picks each block's two end colours. Range fit takes the ends of the colours' spread
// along their main axis; cluster fit searches the orderings of the block's colours for the least error.
enum class PL_DxtFit { Range, Cluster };
// The cache is built with range fit: on painted 512 x 512 textures cluster fit took about 15 times as
// long (0.7 s against 0.05 s per texture on one core, while the player waits for the start button) for
// 1.5 dB more colour PSNR (37.5 against 36.0 dB); bench-texcache measures both.
constexpr PL_DxtFit kPL_DefaultDxtFit = PL_DxtFit::Range;

// The levels a texture gets for a requested count: below 2 gives 1, 2 and 3 give themselves, more gives
// 3; and never more than the image has (down to 1 x 1).
int PL_Texture_MipLevelCount(int requested, int width, int height);

// Converts the image held in data[0, size) into a whole DDS file in dds (its content replaced). Returns
// false, with dds untouched, the reason in *error and its kind in *failure (each when given), when the
// image does not decode or is larger than the decoder accepts (the image's fault), or memory runs out
// (not the image's); it never throws.
bool PL_Texture_ConvertJxrToDds(const std::uint8_t* data, std::size_t size, int mipLevels,
                                std::vector<std::uint8_t>& dds, std::string* error, PL_DxtFit fit = kPL_DefaultDxtFit,
                                PL_TextureFailure* failure = nullptr);

// What converting an image so described takes at most in a helper, for its memory budget: the decoder's
// buffer, the next level and the first level's blocks beside it, and the file, held twice.
std::uint64_t PL_Texture_JobMemoryBytes(const PL_JxrImageInfo& info, std::size_t fileBytes);
