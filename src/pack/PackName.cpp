#include "pack/PackName.h"

#include <zlib.h>

#include <cctype>

std::string PackName_Normalize(std::string_view name) {
    std::string normal(name);
    for (char& c : normal) {
        if (c == '\\') {
            c = '/';
        } else {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return normal;
}

std::uint32_t Pack_Crc32(const void* data, std::size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    // zlib takes 32-bit lengths on some builds; feed it in pieces.
    while (length > 0) {
        const uInt piece = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t PackName_Crc(std::string_view normalName) { return Pack_Crc32(normalName.data(), normalName.size()); }
