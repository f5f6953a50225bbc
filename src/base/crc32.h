#pragma once
// The zlib CRC-32 (reflected polynomial 0xEDB88320, initial value all ones, final complement).

#include <cstddef>
#include <cstdint>

std::uint32_t PL_Crc32(const void* data, size_t length);
// Continues a checksum: PL_Crc32_Update(PL_Crc32(a), b) == PL_Crc32(a followed by b).
std::uint32_t PL_Crc32_Update(std::uint32_t crc, const void* data, size_t length);
// The portable table-driven form, 16 bytes per step; kept callable so tests can compare both paths.
std::uint32_t PL_Crc32_Update_Table(std::uint32_t crc, const void* data, size_t length);
// The carry-less-multiply form on 128-bit registers (the table form without it); kept callable because
// processors with 512-bit carry-less multiplication take a wider path in PL_Crc32.
std::uint32_t PL_Crc32_Update_Narrow(std::uint32_t crc, const void* data, size_t length);
// Whether PL_Crc32 uses the carry-less-multiply path on this processor, and whether the 512-bit one.
bool PL_Crc32_HasHardwarePath();
bool PL_Crc32_HasWideHardwarePath();
