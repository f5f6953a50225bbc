#include "publish/crc_list_text.h"

#include <cinttypes>
#include <cstdio>

const char* const kPL_CrcList_EncodingLine = "# encoding: utf-8";

std::string PL_CrcList_FormatLine(const PL_ListedFile& file) {
    char fields[64];
    std::snprintf(fields, sizeof fields, "%08" PRIx32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " ", file.crc, file.size,
                  static_cast<std::uint32_t>(file.lastWriteTime >> 32), static_cast<std::uint32_t>(file.lastWriteTime));
    return fields + file.name + "\r\n";
}

std::string PL_CrcList_Format(const std::vector<PL_ListedFile>& files) {
    std::string text = std::string(kPL_CrcList_EncodingLine) + "\r\n";
    for (const auto& file : files) {
        text += PL_CrcList_FormatLine(file);
    }
    return text;
}

std::vector<PL_ListedFile> PL_CrcList_ReadPublished(const std::string& text) {
    std::vector<PL_ListedFile> files;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        unsigned crc = 0, size = 0, high = 0, low = 0;
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%8x %u %u %u %n", &crc, &size, &high, &low, &nameAt) != 4 || nameAt <= 0 ||
            static_cast<std::size_t>(nameAt) >= line.size()) {
            continue;
        }
        files.push_back({line.substr(static_cast<std::size_t>(nameAt)), crc, size,
                         (static_cast<std::uint64_t>(high) << 32) | low});
    }
    return files;
}
