#include "ui/skin/patch_cfg.h"

#include "archive/file_loaders.h"

namespace {

constexpr size_t kLineChars = 255;

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

void parseLine(std::string_view line, PL_PatchCfgList& list) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, colon)).substr(0, kLineChars);
    const std::string_view value = trim(line.substr(colon + 1)).substr(0, kLineChars);
    list.push_back({std::string(key), std::string(value)});
}

}  // namespace

void PL_PatchCfg_Parse(std::string_view text, PL_PatchCfgList& list) {
    list.clear();
    size_t at = 0;
    while (at < text.size()) {
        // One read takes at most 255 characters and stops after a line end.
        size_t take = std::min(kLineChars, text.size() - at);
        const size_t end = text.find('\n', at);
        if (end != std::string_view::npos && end < at + take) take = end - at + 1;
        parseLine(text.substr(at, take), list);
        at += take;
    }
}

void PL_PatchCfg_Read(PL_PatchCfgList& list) {
    std::string text;
    list.clear();
    if (PL_File_LoadFromDisk(kPL_PatchCfgFileName, text, nullptr)) {
        PL_PatchCfg_Parse(text, list);
    }
}

const std::string* PL_PatchCfg_Find(const PL_PatchCfgList& list, std::string_view key) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}
