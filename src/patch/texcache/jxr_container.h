#pragma once
// The JPEG XR file container: "II", 0xBC, a version byte, the offset of the first image file directory
// (IFD) at byte 4; the IFD holds a 16-bit entry count, 12-byte entries (tag, type, count, value or
// offset) and the 32-bit offset of the next IFD.
//
// The decoder library stops the process (a failed assertion) on metadata entries whose type or count it
// does not expect, and reads entries past the end of the file when the count says so. Textures need none
// of the metadata, so before decoding, the first IFD keeps only the entries that describe the image.

#include <cstdint>
#include <string>
#include <vector>

// Rewrites the first IFD of file in place to hold only the image's own entries (pixel format,
// orientation, compression, image type, size, resolution, and where the image and alpha data lie), and
// ends the chain of IFDs there. Fails, with the reason in *error, when the header or that IFD does not
// lie within the file.
bool PL_Jxr_KeepImageEntriesOnly(std::vector<std::uint8_t>& file, std::string* error);
