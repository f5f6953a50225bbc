#include "pack/pack_name.h"

#include <cctype>

#include "base/crc32.h"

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

std::uint32_t PackName_Crc(std::string_view normalName) { return PL_Crc32(normalName.data(), normalName.size()); }
