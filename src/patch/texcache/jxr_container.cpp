#include "patch/texcache/jxr_container.h"

#include <algorithm>

#include "base/byte_order.h"

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kEntrySize = 12;

constexpr std::uint16_t kTagPixelFormat = 0xBC01;
constexpr std::uint16_t kTagWidth = 0xBC80;
constexpr std::uint16_t kTagHeight = 0xBC81;
constexpr std::uint16_t kTagImageOffset = 0xBCC0;
constexpr std::uint16_t kTagImageBytes = 0xBCC1;
constexpr std::uint16_t kTagAlphaOffset = 0xBCC2;
constexpr std::uint16_t kTagAlphaBytes = 0xBCC3;

constexpr std::uint16_t kTypeByte = 1;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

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

// The first IFD's entries: where they start and how many there are, checked to lie within the file.
bool findEntries(const std::uint8_t* file, std::size_t size, std::size_t& entries, std::size_t& count,
                 std::string* error) {
    if (size < kHeaderSize || file[0] != 'I' || file[1] != 'I' || file[2] != 0xBC) {
        return fail(error, "not a JPEG XR file (no container header)");
    }
    const std::uint64_t ifd = PL_Bytes_ReadLe32(file + 4);
    if (ifd < kHeaderSize || ifd + 2 > size) return fail(error, "JPEG XR directory lies outside the file");
    count = PL_Bytes_ReadLe16(file + ifd);
    entries = static_cast<std::size_t>(ifd) + 2;
    if (entries + count * kEntrySize + 4 > size) return fail(error, "JPEG XR directory runs past the end of the file");
    return true;
}

// A number held in the entry itself: one SHORT or one LONG.
bool entryNumber(const std::uint8_t* entry, std::uint64_t& value) {
    const std::uint16_t type = PL_Bytes_ReadLe16(entry + 2);
    if (PL_Bytes_ReadLe32(entry + 4) != 1) return false;
    if (type == kTypeShort) value = PL_Bytes_ReadLe16(entry + 8);
    else if (type == kTypeLong) value = PL_Bytes_ReadLe32(entry + 8);
    else return false;
    return true;
}

bool withinFile(std::uint64_t offset, std::uint64_t bytes, std::size_t size) {
    return offset <= size && bytes <= size - offset;
}

}  // namespace

bool PL_Jxr_ReadLayout(const std::uint8_t* file, std::size_t size, PL_JxrLayout& layout, std::string* error) {
    layout = PL_JxrLayout{};
    std::size_t entries = 0;
    std::size_t count = 0;
    if (!findEntries(file, size, entries, count, error)) return false;
    bool width = false, height = false, format = false, imageOffset = false, imageBytes = false;
    bool alphaOffset = false, alphaBytes = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = file + entries + i * kEntrySize;
        std::uint64_t value = 0;
        switch (PL_Bytes_ReadLe16(entry)) {
            case kTagPixelFormat: {
                const std::uint64_t at = PL_Bytes_ReadLe32(entry + 8);
                format = PL_Bytes_ReadLe16(entry + 2) == kTypeByte && PL_Bytes_ReadLe32(entry + 4) == 16 &&
                         withinFile(at, 16, size);
                if (format) std::copy(file + at, file + at + 16, layout.pixelFormat.begin());
                break;
            }
            case kTagWidth:
                width = entryNumber(entry, value);
                layout.width = static_cast<std::uint32_t>(value);
                break;
            case kTagHeight:
                height = entryNumber(entry, value);
                layout.height = static_cast<std::uint32_t>(value);
                break;
            case kTagImageOffset: imageOffset = entryNumber(entry, layout.imageOffset); break;
            case kTagImageBytes: imageBytes = entryNumber(entry, layout.imageBytes); break;
            case kTagAlphaOffset: alphaOffset = entryNumber(entry, layout.alphaOffset); break;
            case kTagAlphaBytes: alphaBytes = entryNumber(entry, layout.alphaBytes); break;
            default: break;
        }
    }
    if (!width || !height || !format || !imageOffset || !imageBytes || alphaOffset != alphaBytes) {
        return fail(error, "JPEG XR directory does not describe the image (size, pixel format or data)");
    }
    if (!withinFile(layout.imageOffset, layout.imageBytes, size)) {
        return fail(error, "JPEG XR image data runs past the end of the file (the file is cut short)");
    }
    layout.hasAlphaPlane = alphaOffset;
    if (!layout.hasAlphaPlane || withinFile(layout.alphaOffset, layout.alphaBytes, size)) return true;
    // The library's own encoder stores where the alpha data ends rather than its length.
    if (layout.alphaBytes > layout.alphaOffset && layout.alphaBytes <= size) {
        layout.alphaBytes -= layout.alphaOffset;
        return true;
    }
    return fail(error, "JPEG XR alpha data runs past the end of the file (the file is cut short)");
}

bool PL_Jxr_KeepImageEntriesOnly(std::vector<std::uint8_t>& file, std::string* error) {
    std::size_t entries = 0;
    std::size_t count = 0;
    if (!findEntries(file.data(), file.size(), entries, count, error)) return false;
    const std::size_t ifd = entries - 2;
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
