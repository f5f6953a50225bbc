// The English string table shipped in deploy/lang/en.xml holds every key the program asks for, and its
// texts take the values the program passes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/settings/locale_file.h"
#include "base/locale_table.h"
#include "base/message_list.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys named by a string literal in one of the call forms
//   PL_LocaleTable::Get("KEY")    PL_LocaleTable::Format("KEY", ...)    AddKeyFormat(level, "KEY", ...)
// in the sources under src/. A key held in a variable is not seen; such keys belong to the fixed list
// the table was written from.
std::set<std::string> keysUsedBySources() {
    static const std::regex call(
        R"re((?:PL_LocaleTable::(?:Get|Format)\(\s*|AddKeyFormat\(\s*[^,()]+,\s*)"((?:[^"\\]|\\.)*)")re");
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SWARMFIX_SOURCE_TREE "/src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
            continue;
        }
        const std::string text = readFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            keys.insert((*it)[1].str());
        }
    }
    return keys;
}

class EnglishTable : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Destroy();
        PL_MessageList list;
        ASSERT_TRUE(PL_LocaleFile_Load(&list, kPath)) << list.GetText();
    }
    void TearDown() override { PL_LocaleTable::Destroy(); }

    static constexpr const char* kPath = SWARMFIX_SOURCE_TREE "/deploy/lang/en.xml";
};

}  // namespace

TEST_F(EnglishTable, HoldsEveryKeyTheSourcesUse) {
    const std::set<std::string> keys = keysUsedBySources();
    // A scanner that stopped matching would pass on nothing.
    ASSERT_GE(keys.size(), 20u);
    for (const std::string& key : keys) {
        EXPECT_TRUE(PL_LocaleTable::Contains(key)) << key << " is used in src/ but missing from " << kPath;
    }
}

// Values of the kinds the call sites pass fill every conversion: a conversion that does not fit its
// value would be shown literally.
TEST_F(EnglishTable, TextsTakeTheValuesTheirCallersPass) {
    const std::string path = "/game/data.lz";
    const std::string lines[] = {
        PL_LocaleTable::Format("_WFOPEN_S_ERROR", path, "rb"),
        PL_LocaleTable::Format("LOAD_FILE_FROM_SFX_ZIP_FAILED", path),
        PL_LocaleTable::Format("CHECK_PROTOCOL_ERROR", "ftp://", "http://"),
        PL_LocaleTable::Format("INTERNET_OPEN_ERROR", 6),
        PL_LocaleTable::Format("INTERNET_CONNECT_ERROR", "patch.example.com", 7),
        PL_LocaleTable::Format("HTTP_OPEN_REQUEST_ERROR", path, 3),
        PL_LocaleTable::Format("HTTP_SEND_REQUEST_ERROR", path, 55),
        PL_LocaleTable::Format("HTTP_QUERY_STATUS_CODE_ERROR", path, 8),
        PL_LocaleTable::Format("HTTP_QUERY_STATUS_NOT_OK", path, 0, 404),
        PL_LocaleTable::Format("INTERNET_READ_FILE_ERROR", path, 18, std::uint32_t{10}, std::uint32_t{20}),
        PL_LocaleTable::Format("CONFIG_PATH_OUTSIDE_PROGRAM_FOLDER", "save_dir", "../"),
        PL_LocaleTable::Format("FAILED_WRITE_FILE", 28),
        PL_LocaleTable::Format("TORRENT_NOT_FOUND", path),
        PL_LocaleTable::Format("TORRENT_SESSION_LISTEN_ERROR", 6881, 6891),
        PL_LocaleTable::Format("CRC_NAME_THROUGH_LINK", "data/a.bin", "/game/data"),
        PL_LocaleTable::Format("CRC_CHECKING_COUNT", 3, 10),
        PL_LocaleTable::Format("CRC_VERIFYING_COUNT", 3, 10),
        PL_LocaleTable::Format("CRC_DOWNLOAD_AMOUNT", "Downloading", "1.0 MiB", "3.0 MiB"),
        PL_LocaleTable::Format("CRC_DISK_FULL", "168.0 MiB", "/game/"),
        PL_LocaleTable::Format("CRC_DISK_QUOTA_FULL", "168.0 MiB", "/game/"),
        PL_LocaleTable::Format("CRC_DISK_READ_ONLY", "/game/"),
        PL_LocaleTable::Format("NEW_PATCHER_SIGNATURE_ERROR", "the signature was made with another key"),
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('%'), std::string::npos) << line;
    }
    EXPECT_EQ(lines[8], "Cannot download /game/data.lz (error 0, server status 404).");
}
