#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Entries are found by the CRC-32 (zlib's) of their name's normal form: backslashes become "/" and every
// character is lower-cased by the C library's tolower under the process locale.
std::string PackName_Normalize(std::string_view name);
std::uint32_t PackName_Crc(std::string_view normalName);
std::uint32_t Pack_Crc32(const void* data, std::size_t length);
