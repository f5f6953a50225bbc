#pragma once
// Decoding of JPEG XR (HD Photo) images held in memory into 8-bit RGBA.
//
// Safe to call from several threads at once on different images: the decoder keeps its whole state in
// objects made per call (the library's decode and conversion path writes no global data).

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/texcache/rgba_image.h"

// Decoded images are bounded before any pixel memory is reserved: at most kPL_JxrMaxSide pixels on a
// side and at most kPL_JxrMaxPixelBytes bytes of RGBA (64 Mi pixels, e.g. 8192 x 8192). Larger
// dimensions can only come from a damaged or hostile file.
constexpr int kPL_JxrMaxSide = 16384;
constexpr std::uint64_t kPL_JxrMaxPixelBytes = 256ull * 1024 * 1024;

// Whether an image of these dimensions may be decoded.
bool PL_Jxr_DimensionsAllowed(std::int64_t width, std::int64_t height);

// Decodes the image. hasAlpha follows the pixel format the decoder reports for the file (a format with an
// alpha channel); without alpha the alpha bytes are 255. On failure returns false with the reason in
// *error (when given) and leaves image empty.
bool PL_Jxr_Decode(const std::uint8_t* data, std::size_t size, PL_RgbaImage& image, std::string* error);
