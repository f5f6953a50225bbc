#include "patch/texcache/jxr_container.h"

#include <algorithm>

#include "base/byte_order.h"

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;

bool isImageEntry(std::uint16_t tag) {
    const bool description = tag >= 0xBC01 && tag <= 0xBC04;  // pixel format, orientation, compression, type
    const bool geometry = tag >= 0xBC80 && tag <= 0xBC83;     // width, height, resolutions
    const bool data = tag >= 0xBCC0 && tag <= 0xBCC5;         // image and alpha offsets, sizes, discards
    return description || geometry || data;
}

void writeLe16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

bool fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

}  // namespace

bool PL_Jxr_KeepImageEntriesOnly(std::vector<std::uint8_t>& file, std::string* error) {
    if (file.size() < kHeaderSize || file[0] != 'I' || file[1] != 'I' || file[2] != 0xBC) {
        return fail(error, "not a JPEG XR file (no container header)");
    }
    const std::uint64_t ifd = PL_Bytes_ReadLe32(file.data() + 4);
    if (ifd < kHeaderSize || ifd + 2 > file.size()) return fail(error, "JPEG XR directory lies outside the file");
    const std::size_t count = PL_Bytes_ReadLe16(file.data() + ifd);
    const std::size_t entries = static_cast<std::size_t>(ifd) + 2;
    if (entries + count * kEntrySize + 4 > file.size()) {
        return fail(error, "JPEG XR directory runs past the end of the file");
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* entry = file.data() + entries + i * kEntrySize;
        if (!isImageEntry(PL_Bytes_ReadLe16(entry))) continue;
        std::copy(entry, entry + kEntrySize, file.data() + entries + kept * kEntrySize);
        ++kept;
    }
    const auto end = file.begin() + static_cast<std::ptrdiff_t>(entries + count * kEntrySize + 4);
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(entries + kept * kEntrySize), end, std::uint8_t{0});
    writeLe16(file.data() + ifd, static_cast<std::uint16_t>(kept));
    return true;
}
