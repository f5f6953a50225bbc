// The configuration table walked as a whole: every row reads back what it writes, merges by its rule,
// and is documented for publishers; remote paths that would leave the program folder are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/message_list.h"
#include "patch/config_fields.h"
#include "patch/item_fields.h"
#include "patch/patch_config.h"
#include "patch_config_print.h"

namespace {

const std::string kFolder = "/opt/game/";

// A record in which every row's member differs from the default and from records made with another
// seed. Texts are relative names, so path rows stay inside the program folder.
PL_PatchConfig sample(int seed) {
    PL_PatchConfig config;
    int n = 0;
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        const int value = 1000 * seed + ++n;
        std::visit(
            [&](auto member) {
                auto& out = config.*member;
                using T = std::remove_reference_t<decltype(out)>;
                if constexpr (std::is_same_v<T, bool>) {
                    out = !out;  // two values only: distinct from the default, not from other seeds
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out = std::string(field.attribute) + "-" + std::to_string(value) + "/";
                } else if constexpr (std::is_same_v<T, std::vector<int>>) {
                    out = {value, value + 1};
                } else {
                    out = static_cast<T>(value);
                }
            },
            field.member);
    }
    return config;
}

// A document holding every row's attribute as the table writes it.
std::string documentOf(const PL_PatchConfig& config) {
    std::string document = "<torrent_config";
    std::string written;
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        if (written.find(std::string(" ") + field.attribute + "=") != std::string::npos) {
            continue;  // port_range: one attribute, two rows
        }
        written += std::string(" ") + field.attribute + "='" + PL_ConfigField_Write(field, config) + "'";
    }
    return document + written + "/>";
}

PL_PatchConfig parse(const std::string& document) {
    std::vector<PL_DeleteInfo> deletions;
    PL_PatchConfig config;
    EXPECT_TRUE(PL_ParseConfig(document, nullptr, deletions, config)) << document;
    return config;
}

std::string member(const PL_ConfigField& field, const PL_PatchConfig& config) {
    return PL_ConfigField_Show(field, config);
}

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How the publishers' page names each conversion in the second column of its tables.
const char* conversionName(PL_ConfigConversion conversion) {
    switch (conversion) {
        case PL_ConfigConversion::Int: return "integer";
        case PL_ConfigConversion::Version: return "version";
        case PL_ConfigConversion::Flag: return "flag";
        case PL_ConfigConversion::Hex32: return "hexadecimal";
        case PL_ConfigConversion::PortFirst:
        case PL_ConfigConversion::PortLast: return "port pair";
        case PL_ConfigConversion::IntList: return "list";
        case PL_ConfigConversion::Utf8Text: return "UTF-8 text";
        case PL_ConfigConversion::AnsiText: return "ANSI text";
        case PL_ConfigConversion::RawText: return "raw text";
    }
    return "?";
}

struct DocumentedName {
    std::string name;
    std::string conversion;
};

// The attributes one table of the page lists, with the heading of its part of the page.
struct DocumentedSection {
    std::string heading;
    std::vector<DocumentedName> names;
};

std::vector<DocumentedSection> documentedSections() {
    DocumentedSection root{"## Root attributes", {}};
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        root.names.push_back({field.attribute, conversionName(field.conversion)});
    }
    DocumentedSection items{"## Patch items: `foreground_patch` and `background_patch`", {}};
    for (const PL_ItemField& field : PL_ItemFields()) {
        items.names.push_back({field.attribute, conversionName(field.conversion)});
    }
    items.names.push_back({"url", "raw text"});  // of the webseed children
    DocumentedSection deletions{"## Deletions: `delete_info`", {{"path", "raw text"}, {"after_patch", "presence"}}};
    return {root, items, deletions};
}

// The names of the section whose line "| `name` | conversion |" is not in its part of the page (from
// its heading to the next heading of that level).
std::vector<std::string> undocumented(const std::string& page, const DocumentedSection& section) {
    const size_t start = page.find("\n" + section.heading + "\n");
    const std::string text =
        start == std::string::npos ? std::string() : page.substr(start, page.find("\n## ", start + 1) - start);
    std::vector<std::string> missing;
    for (const DocumentedName& name : section.names) {
        if (text.find("\n| `" + name.name + "` | " + name.conversion + " |") == std::string::npos) {
            missing.push_back(name.name);
        }
    }
    return missing;
}

}  // namespace

TEST(ConfigFields, EveryRowReadsBackWhatItWrites) {
    const PL_PatchConfig defaults;
    const PL_PatchConfig written = sample(1);
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        EXPECT_FALSE(PL_ConfigField_Equal(field, written, defaults)) << field.attribute << " sample equals the default";
    }
    const std::string document = documentOf(written);
    EXPECT_EQ(parse(document), written) << document;

    // The local document the program writes reads back as the version it was written for.
    for (std::uint32_t version : {0u, 7u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(parse(PL_LocalConfig_Text(version)).noticeVer, version);
    }
}

TEST(ConfigFields, EveryRowMergesByItsRule) {
    const PL_PatchConfig defaults;
    const PL_PatchConfig local = sample(1), remote = sample(2), before = sample(3);
    for (const bool localSaysSomething : {true, false}) {
        SCOPED_TRACE(localSaysSomething ? "local differs from the defaults" : "local equals the defaults");
        const PL_PatchConfig& localUsed = localSaysSomething ? local : defaults;
        PL_PatchConfig effective = before;
        ASSERT_TRUE(PL_MergeConfig(effective, defaults, localUsed, remote, kFolder));
        for (const PL_ConfigField& field : PL_ConfigFields()) {
            const std::string remoteText = member(field, remote);
            std::string expected;
            switch (field.merge) {
                case PL_ConfigMerge::Kept: expected = member(field, before); break;
                case PL_ConfigMerge::Remote: expected = remoteText; break;
                case PL_ConfigMerge::LocalOverRemote:
                    expected = localSaysSomething ? member(field, local) : remoteText;
                    break;
                case PL_ConfigMerge::ProgramFolder: expected = kFolder + remoteText; break;
                case PL_ConfigMerge::SaveDirFile: expected = kFolder + remote.saveDir + remoteText; break;
                case PL_ConfigMerge::PatcherPath: expected = kFolder + remoteText; break;
            }
            EXPECT_EQ(member(field, effective), expected) << field.attribute << " (" << field.memberName << ")";
        }
    }
}

TEST(ConfigFields, EveryAttributeIsOnThePublishersPageWithItsConversion) {
    const std::string page = readFile(SWARMFIX_PATCH_CONFIG_DOC);
    ASSERT_FALSE(page.empty()) << SWARMFIX_PATCH_CONFIG_DOC;
    for (const DocumentedSection& section : documentedSections()) {
        EXPECT_EQ(undocumented(page, section), std::vector<std::string>{})
            << "no table line with the right conversion under \"" << section.heading << "\" of "
            << SWARMFIX_PATCH_CONFIG_DOC;
    }
}

// The page check itself: a row whose line is gone, names another conversion or stands under another
// heading is named, and nothing else is.
TEST(ConfigFields, ThePageCheckNamesARowWhoseLineIsMissingOrWrong) {
    const std::string page = readFile(SWARMFIX_PATCH_CONFIG_DOC);
    ASSERT_FALSE(page.empty()) << SWARMFIX_PATCH_CONFIG_DOC;
    const std::vector<DocumentedSection> sections = documentedSections();
    // Where the row's line starts in its section.
    const auto lineStart = [&](const DocumentedSection& section, const std::string& name) {
        const size_t at = page.find("\n| `" + name + "` |", page.find("\n" + section.heading + "\n"));
        EXPECT_NE(at, std::string::npos) << name;
        return at + 1;
    };
    for (const DocumentedSection& section : sections) {
        for (const DocumentedName& row : section.names) {
            SCOPED_TRACE(section.heading + ": " + row.name);
            std::vector<std::string> expected;
            for (const DocumentedName& other : section.names) {
                if (other.name == row.name) expected.push_back(row.name);  // port_range has two rows
            }
            const size_t start = lineStart(section, row.name);
            const size_t end = page.find('\n', start) + 1;

            std::string without = page;
            without.erase(start, end - start);
            EXPECT_EQ(undocumented(without, section), expected) << "line removed";

            std::string otherConversion = page;
            otherConversion.insert(start + row.name.size() + 7, "no ");  // after "| `name` | "
            EXPECT_EQ(undocumented(otherConversion, section), expected) << "conversion changed";

            // The line moved to the top of the page, before every heading.
            std::string moved = without;
            moved.insert(0, "\n" + page.substr(start, end - start));
            EXPECT_EQ(undocumented(moved, section), expected) << "line under another heading";
        }
        // A row added to the table without a line.
        DocumentedSection grown = section;
        grown.names.push_back({"new_attribute", "integer"});
        EXPECT_EQ(undocumented(page, grown), std::vector<std::string>{"new_attribute"}) << section.heading;
    }
}

// A publisher reads the default of a number off the page; it is the one a document without the attribute
// gets.
TEST(ConfigFields, TheNumbersDefaultsOnThePublishersPageAreTheRecords) {
    const std::string page = readFile(SWARMFIX_PATCH_CONFIG_DOC);
    ASSERT_FALSE(page.empty()) << SWARMFIX_PATCH_CONFIG_DOC;
    const PL_PatchConfig defaults;
    int compared = 0;
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        if (field.conversion != PL_ConfigConversion::Int && field.conversion != PL_ConfigConversion::Flag) continue;
        SCOPED_TRACE(field.attribute);
        // | `name` | type | default | merge | meaning |
        const std::size_t row = page.find(std::string("| `") + field.attribute + "` |");
        ASSERT_NE(row, std::string::npos);
        const std::string line = page.substr(row, page.find('\n', row) - row);
        std::vector<std::string> cells;
        for (std::size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        ASSERT_GE(cells.size(), 3u) << line;
        EXPECT_EQ(cells[2], PL_ConfigField_Write(field, defaults)) << line;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST(ConfigFields, RemotePathsThatLeaveTheProgramFolderAreRefusedBeforeAnythingIsMerged) {
    struct Case {
        const char* attributes;
        const char* refused;  // attribute named in the line; null when the document is harmless
    } cases[] = {
        {"save_dir='../'", "save_dir"},
        {"save_dir='/etc/'", "save_dir"},
        {"save_dir='data\\..\\..\\'", "save_dir"},
        {"save_dir='C:\\games\\'", "save_dir"},
        {"run_path='../../bin/sh'", "run_path"},
        {"run_path='..\\client'", "run_path"},
        {"save_dir='.' run_path='./client'", "run_path"},  // harmless alone, ".." once joined
        {"new_patcher_path='/tmp/swarmfix'", "new_patcher_path"},
        {"new_patcher_path='update/../../swarmfix'", "new_patcher_path"},
        {"cur_patcher_path='\\\\server\\share\\swarmfix'", "cur_patcher_path"},
        {"cur_patcher_path='..'", "cur_patcher_path"},
        {"save_dir='data/' run_path='bin\\game..exe' new_patcher_path='update/new.bin' cur_patcher_path='swarmfix'",
         nullptr},
        {"save_dir='' run_path='' new_patcher_path='' cur_patcher_path=''", nullptr},
    };
    for (const Case& c : cases) {
        const std::string document = std::string("<torrent_config ") + c.attributes + "/>";
        SCOPED_TRACE(document);
        const PL_PatchConfig defaults, local, remote = parse(document);
        const PL_PatchConfig before = sample(3);
        PL_PatchConfig effective = before;
        PL_MessageList list;
        EXPECT_EQ(PL_MergeConfig(effective, defaults, local, remote, kFolder, &list), c.refused == nullptr);
        if (!c.refused) {
            EXPECT_FALSE(list.HasErrors());
            continue;
        }
        EXPECT_EQ(effective, before);
        const std::string text = list.GetText();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(list.Entries()[0].level, 2);
        // Without a string table the line is the key followed by the attribute and its value.
        EXPECT_EQ(text.rfind(std::string("CONFIG_PATH_OUTSIDE_PROGRAM_FOLDER ") + c.refused + " ", 0), 0u) << text;
    }
}
