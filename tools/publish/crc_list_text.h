#pragma once
// The CRC list as the publisher writes it: an encoding comment that makes the patcher read the names as
// UTF-8, then one line per file, "<crc as 8 hex digits> <size> <time high> <time low> <name>", each line
// ended by CR LF. The time is the file's last-write time in FILETIME units (100 ns since 1601), split into
// its two 32-bit halves.

#include <cstdint>
#include <string>
#include <vector>

struct PL_ListedFile {
    std::string name;  // "/" separators
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint64_t lastWriteTime = 0;
};

extern const char* const kPL_CrcList_EncodingLine;

std::string PL_CrcList_FormatLine(const PL_ListedFile& file);
std::string PL_CrcList_Format(const std::vector<PL_ListedFile>& files);
// Reads a list this tool wrote (for reusing its objects); comments and lines that do not scan are skipped.
std::vector<PL_ListedFile> PL_CrcList_ReadPublished(const std::string& text);
