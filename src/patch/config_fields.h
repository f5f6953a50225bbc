#pragma once
// The root attributes of a configuration document, declared once. Each row names the attribute, the
// record member it fills, how its text converts and how the merge picks the effective value. The
// parser, the merge, the tests and the publishers' page (docs/patch-config.md) all follow this table;
// a new attribute is one new row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "patch/patch_config.h"

enum class PL_ConfigConversion {
    Int,        // decimal integer (PL_ConfigValue_Int)
    Version,    // decimal integer stored unsigned: "-1" and 4294967295 are one version
    Flag,       // decimal integer, non-zero = true
    Hex32,      // PL_ConfigValue_Hex32
    PortFirst,  // first number of "first~last"
    PortLast,   // second number of "first~last" (the first when there is only one)
    IntList,    // "a:b:c"; an absent attribute gives the tray's default entries
    Utf8Text,   // well-formed UTF-8 prefix
    AnsiText,   // locale character set, cut to 1023 characters
    RawText,    // the bytes as written
};

enum class PL_ConfigMerge {
    Kept,             // the effective record keeps its value
    Remote,           // the remote value
    LocalOverRemote,  // the local value where it differs from the default, else the remote value
    ProgramFolder,    // program folder + remote value (a folder inside the program folder)
    SaveDirFile,      // merged save folder + remote value (a file inside the save folder)
    PatcherPath,      // program folder + remote value, cut to the path limit, native separators
};

using PL_ConfigMember = std::variant<int PL_PatchConfig::*, bool PL_PatchConfig::*, std::uint32_t PL_PatchConfig::*,
                                     std::string PL_PatchConfig::*, std::vector<int> PL_PatchConfig::*>;

struct PL_ConfigField {
    const char* attribute;
    const char* memberName;
    PL_ConfigMember member;
    PL_ConfigConversion conversion;
    PL_ConfigMerge merge;
};

// Every root attribute, in the order the parser reads them. port_range has two rows, one per member.
std::span<const PL_ConfigField> PL_ConfigFields();

// Converts an attribute's text into the row's member; text is null when the attribute is absent.
void PL_ConfigField_Read(const PL_ConfigField& field, const char* text, PL_PatchConfig& config);
// The attribute text that reads back as the member's value (port rows write both numbers).
std::string PL_ConfigField_Write(const PL_ConfigField& field, const PL_PatchConfig& config);
// Whether two records hold the same value in the row's member.
bool PL_ConfigField_Equal(const PL_ConfigField& field, const PL_PatchConfig& a, const PL_PatchConfig& b);
// The member's value as readable text, for test output.
std::string PL_ConfigField_Show(const PL_ConfigField& field, const PL_PatchConfig& config);
// The first row of the attribute, or null.
const PL_ConfigField* PL_ConfigField_Find(std::string_view attribute);
