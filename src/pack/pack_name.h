#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Entries are found by the CRC-32 (zlib's, PL_Crc32) of their name's normal form: backslashes become "/"
// and every character is lower-cased by the C library's tolower under the process locale.
std::string PackName_Normalize(std::string_view name);
std::uint32_t PackName_Crc(std::string_view normalName);
