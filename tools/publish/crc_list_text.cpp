#include "publish/crc_list_text.h"

#include <cinttypes>
#include <cstdio>

#include "patch/crc/crc_list.h"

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
    // Read as the patcher reads it, so that what is reused is what players were given.
    std::vector<PL_CrcEntry> entries;
    PL_CrcList_Parse(text, entries);
    std::vector<PL_ListedFile> files;
    files.reserve(entries.size());
    for (const PL_CrcEntry& entry : entries) {
        files.push_back({entry.name, entry.crc, entry.size, entry.LastWriteTime()});
    }
    return files;
}
