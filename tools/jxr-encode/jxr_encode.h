#pragma once
// Pictures made at run time: smooth synthetic pictures, and their JPEG XR encoding by the decoder
// library's own encoder (lossless, so decoding gives the picture back exactly). The sample games'
// textures are made with it, and so are the pictures the texture tests and benchmark convert.

#include <cstdint>
#include <string>
#include <vector>

#include "patch/texcache/rgba_image.h"

// A smooth picture: red rises to the right, green downwards, blue along the diagonal; with alpha, alpha
// rises from the top-left corner to the bottom-right one, else alpha is 255.
PL_RgbaImage MakeGradientImage(int width, int height, bool withAlpha);

// How the pixels are stored in the file. Natural: 32bppRGBA with a separate alpha plane when the picture
// has alpha, else 24bppRGB. Swapped: the blue-first forms 32bppBGRA and 24bppBGR. Grey: 8bppGray from
// the red channel (opaque pictures only).
enum class JxrLayout { Natural, Swapped, Grey };

// The picture as a JPEG XR file. Empty when the encoder refuses.
std::vector<std::uint8_t> EncodeJxr(const PL_RgbaImage& image, JxrLayout layout = JxrLayout::Natural);

// The picture stored in one of the library's wider pixel formats, named as the library names them without
// "GUID_PKPixelFormat" ("48bppRGB", "64bppRGBAHalf", "16bppGray", "40bppCMYKAlpha", ...): 16-bit samples
// hold the 8-bit value times 257; half-float, float and fixed-point samples hold linear light (the sRGB
// value brought to linear), as the library reads them; grey takes the red channel; CMYK is 255 minus
// red, green and blue with no black. Alpha is stored as given for the formats that have it. Empty when the
// format is unknown here or the encoder refuses.
std::vector<std::uint8_t> EncodeJxrStored(const PL_RgbaImage& image, const std::string& format);
