#pragma once
// Decoding of JPEG XR (HD Photo) images held in memory into 8-bit RGBA.
//
// Every stored pixel format the library can bring to 8-bit RGB(A) is taken: 8- and 16-bit integer,
// half-float, float and fixed-point RGB(A) (the library treats the last three as linear light and
// brings them to sRGB), grey and black-and-white (to 8-bit grey first, then spread), and CMYK(A) of 8
// and 16 bits (decoded as stored, then turned into RGB(A) here, as the library has no converter for it).
// The library decodes in the stored format first and converts in place, so its buffer is sized for the
// larger of the two.
//
// Safe to call from several threads at once on different images: the decoder keeps its whole state in
// objects made per call (the library's decode and conversion path writes no global data).

#include <cstddef>
#include <cstdint>
#include <string>

#include "patch/texcache/rgba_image.h"

// Decoded images are bounded before any pixel memory is reserved: at most kPL_JxrMaxSide pixels on a
// side and at most kPL_JxrMaxPixelBytes bytes of RGBA (64 Mi pixels, e.g. 8192 x 8192). Larger
// dimensions can only come from a damaged or hostile file. The decoder's buffer holds up to 16 bytes a
// pixel (128-bit float RGBA), so it stays within four times that.
constexpr int kPL_JxrMaxSide = 16384;
constexpr std::uint64_t kPL_JxrMaxPixelBytes = 256ull * 1024 * 1024;

// Why an image was not converted: the image itself (it does not decode, or is larger than allowed), or
// memory, which says nothing about the image and may be there on another try.
enum class PL_TextureFailure { None, Image, Memory };

// Whether an image of these dimensions may be decoded.
bool PL_Jxr_DimensionsAllowed(std::int64_t width, std::int64_t height);

// What an image's container says about it, read without decoding.
struct PL_JxrImageInfo {
    int width = 0;
    int height = 0;
    int storedBytesPerPixel = 0;  // of the stored pixel format, rounded up to whole bytes
    bool hasAlpha = false;
};

// Reads the container: fails, with the reason in *error, when it is damaged or cut short, when its pixel
// format is unknown, or when its dimensions are outside the bound.
bool PL_Jxr_Inspect(const std::uint8_t* data, std::size_t size, PL_JxrImageInfo& info, std::string* error);

// The bytes of the buffer the decoder fills: the image in its stored format or in RGBA, whichever is larger.
std::uint64_t PL_Jxr_DecodeBufferBytes(const PL_JxrImageInfo& info);

// Decodes the image. hasAlpha follows the pixel format the decoder reports for the file (a format with an
// alpha channel); without alpha the alpha bytes are 255. On failure returns false with the reason in
// *error and its kind in *failure (each when given) and leaves image empty.
bool PL_Jxr_Decode(const std::uint8_t* data, std::size_t size, PL_RgbaImage& image, std::string* error,
                   PL_TextureFailure* failure = nullptr);
