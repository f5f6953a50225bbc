#pragma once

#include <cstdint>
#include <string>

// CRC-32 of a whole file, read through a memory mapping (no copy). False when the file cannot be
// opened or mapped; an empty file cannot be mapped and so fails.
bool PL_File_Crc32(const std::string& path, std::uint32_t& crc);
