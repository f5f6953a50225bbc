#pragma once
// The JPEG XR file container: "II", 0xBC, a version byte, the offset of the first image file directory
// (IFD) at byte 4; the IFD holds a 16-bit entry count, 12-byte entries (tag, type, count, value or
// offset) and the 32-bit offset of the next IFD.
//
// The decoder library stops the process (a failed assertion) on metadata entries whose type or count it
// does not expect, and reads entries past the end of the file when the count says so. Textures need none
// of the metadata, so before decoding, the first IFD keeps only the entries that describe the image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the first IFD says about the image, read without decoding it.
struct PL_JxrLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::uint8_t, 16> pixelFormat{};  // the pixel format's GUID as stored
    // Where the coded image (and the separately coded alpha plane, when there is one) lies in the file.
    std::uint64_t imageOffset = 0;
    std::uint64_t imageBytes = 0;
    bool hasAlphaPlane = false;
    std::uint64_t alphaOffset = 0;
    std::uint64_t alphaBytes = 0;
};

// Reads the layout of the first IFD. Fails, with the reason in *error, when the header or that IFD does
// not lie within the file, when it lacks the size, the pixel format or the place of the image data, or
// when the image (or alpha) data would run past the end of the file: the decoder would read a cut file
// to its end and fill the missing rows with garbage rather than fail.
bool PL_Jxr_ReadLayout(const std::uint8_t* file, std::size_t size, PL_JxrLayout& layout, std::string* error);

// Rewrites the first IFD of file in place to hold only the image's own entries (pixel format,
// orientation, compression, image type, size, resolution, and where the image and alpha data lie), and
// ends the chain of IFDs there. Fails, with the reason in *error, when the header or that IFD does not
// lie within the file.
bool PL_Jxr_KeepImageEntriesOnly(std::vector<std::uint8_t>& file, std::string* error);
