/*
 * Loads small language files into the shared string table and checks both the table and the lines
 * left in a message list. Each test puts its XML in a scratch folder or in an archive, calls
 * PL_LocaleFile_Load and reads back through PL_LocaleTable::Get, which answers with the key itself
 * when it holds no text for it. The table and the archive path outlive a test, so the fixture
 * resets both before and after each one.
 */
#include <gtest/gtest.h>

#include "app/settings/locale_file.h"
#include "archive/file_loaders.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

class LocaleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Destroy();
        // A file without zip data stands in as the archive, so the archive lookup misses and the
        // loader goes on to the disk.
        PL_File_SetSfxArchivePath(dir.write("patcher", "no archive"));
    }
    void TearDown() override {
        PL_File_SetSfxArchivePath("");
        PL_LocaleTable::Destroy();
    }
    TempDir dir;
    PL_MessageList list;
};

TEST_F(LocaleFileTest, LoadsStringsFirstOneWinsEmptyOnesAreSkipped) {
    // The raw string is broken off around the bytes C3 A9 FF because escapes are not read inside
    // one. C3 A9 is a whole UTF-8 character, while FF can never occur in UTF-8.
    const std::string path = dir.write("en.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<torrent_locale>
  <string key="NOTICE">Error</string>
  <string key="NOTICE">Second</string>
  <string key="EMPTY"></string>
  <string>no key</string>
  <other key="OTHER">ignored</other>
  <string key="EURO">&#8364; 5 &amp; more</string>
  <string key="BROKEN">good)"
                                                 "\xC3\xA9\xFF"
                                                 R"(tail</string>
</torrent_locale>)");
    ASSERT_TRUE(PL_LocaleFile_Load(&list, path));
    EXPECT_EQ(PL_LocaleTable::Get("NOTICE"), "Error");
    EXPECT_EQ(PL_LocaleTable::Get("EMPTY"), "EMPTY");
    EXPECT_EQ(PL_LocaleTable::Get("OTHER"), "OTHER");
    // Character 8364 is U+20AC, which UTF-8 writes as E2 82 AC.
    EXPECT_EQ(PL_LocaleTable::Get("EURO"), "\xE2\x82\xAC 5 & more");
    EXPECT_EQ(PL_LocaleTable::Get("BROKEN"), "good\xC3\xA9");  // kept up to the malformed byte
    EXPECT_EQ(PL_LocaleTable::Get("RUN_NEW_PATCHER"), "RUN_NEW_PATCHER");
    // The archive's miss is in the list (the caller clears it); nothing else.
    EXPECT_EQ(list.Entries()[0].text, "Loading language file (path='" + path + "')");
}

TEST_F(LocaleFileTest, ArchiveBeforeDisk) {
    PL_File_SetSfxArchivePath(dir.write(
        "patcher2", "PROGRAM" + buildZip({{"lang.xml", "<t><string key='K'>archive</string></t>", 0}}).bytes));
    dir.write("lang.xml", "<t><string key='K'>disk</string></t>");
    // The name is relative, so the disk copy is within reach only from its own folder; otherwise
    // the archive would win for lack of a rival.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(PL_LocaleFile_Load(&list, "lang.xml"));
    std::filesystem::current_path(saved);
    EXPECT_EQ(PL_LocaleTable::Get("K"), "archive");
    EXPECT_EQ(list.GetText(), "");
}

TEST_F(LocaleFileTest, FailuresAddTheirLineAfterTheReadersLines) {
    struct Case {
        const char* name;
        const char* contents;
        std::string last;
    };
    const std::string path = dir.file("lang.xml");
    const std::string named = "Language file: " + path + "\n";
    const Case cases[] = {
        {"missing", nullptr,
         "Cannot find language file (looked for '" + path + "' in the archive of '" + PL_File_SfxArchivePath() +
             "' and in the folder '" + std::filesystem::current_path().string() + "')\n"},
        {"not well-formed", "<t><string key='a'>x</t>", "Error while parsing XML\n" + named},
        {"empty file", "", "Error while parsing XML\n" + named},
        {"declaration only", "<?xml version='1.0'?>", "No first element in XML\n" + named},
        {"comment only", "<!-- c -->", "No first element in XML\n" + named},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        // Null contents leave the file absent, unlike "", which writes an empty one.
        if (c.contents) dir.write("lang.xml", c.contents);
        // Neighbouring cases expect the same ending, so an old line left in the list could pass
        // for a new one.
        list.Clear();
        EXPECT_FALSE(PL_LocaleFile_Load(&list, path)) << c.name;
        const std::string text = list.GetText();
        // Guards the subtraction below, which would wrap around on a shorter text.
        ASSERT_GE(text.size(), c.last.size()) << c.name;
        EXPECT_EQ(text.substr(text.size() - c.last.size()), c.last) << c.name;
    }
}
