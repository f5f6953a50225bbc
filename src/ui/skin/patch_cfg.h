#pragma once
// The override file "patch.cfg" beside the executable: "key: value" lines whose value replaces the
// link of the skin control with that id. Optional; a missing file means no overrides.

#include <string>
#include <string_view>
#include <vector>

constexpr const char* kPL_PatchCfgFileName = "patch.cfg";

struct PL_PatchCfgEntry {
    std::string key;
    std::string value;
};

using PL_PatchCfgList = std::vector<PL_PatchCfgEntry>;

// Reads "patch.cfg" from the current folder into list (replacing what it held).
void PL_PatchCfg_Read(PL_PatchCfgList& list);
// The same rules on text already read: lines are taken 255 characters at a time (the rest of a longer
// line is the next line), trimmed of spaces, tabs, CR and LF; "#" starts a comment; a line without ":"
// is ignored; key and value are trimmed again and cut to 255 characters.
void PL_PatchCfg_Parse(std::string_view text, PL_PatchCfgList& list);
// The value of the key (exact, case-sensitive); when a key occurs twice the later line wins. Null when
// absent.
const std::string* PL_PatchCfg_Find(const PL_PatchCfgList& list, std::string_view key);
