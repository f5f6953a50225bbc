#include <gtest/gtest.h>

#include "app/settings/url_settings.h"
#include "archive/file_loaders.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

class UrlSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty locale table makes the messages appear in their built-in wording, which the
        // tests compare. Texts left by another test would change them.
        PL_LocaleTable::Destroy();
        // Points the archive lookup at a file without an archive, so a load can succeed only
        // through the disk until a test sets another path.
        PL_File_SetSfxArchivePath(dir.write("patcher", "no archive here"));
    }
    void TearDown() override {
        PL_File_SetSfxArchivePath("");
        PL_LocaleTable::Destroy();
    }
    bool load(const std::string& prefix) { return PL_Settings_LoadUrlFile(prefix, settings, &list); }

    TempDir dir;
    PL_UrlSettings settings;
    PL_MessageList list;
};

TEST_F(UrlSettingsTest, ReadsTheThreePathsWithThePrefixInFront) {
    dir.write("conf/Swarmfix.url.xml",
              R"(<?xml version="1.0"?><urls localConfigPath="patch.xml" remoteConfigPath="http://127.0.0.1/p.xml" )"
              R"(languagePath="lang/en.xml"/>)");
    ASSERT_TRUE(load(dir.path() + "/conf/"));
    EXPECT_EQ(settings.localConfigPath, "patch.xml");
    EXPECT_EQ(settings.remoteConfigPath, "http://127.0.0.1/p.xml");
    EXPECT_EQ(settings.languagePath, "lang/en.xml");
    // The level 0 entry checked below is a progress note: it is kept in Entries() but left out of
    // GetText().
    EXPECT_EQ(list.GetText(), "");
    ASSERT_FALSE(list.Entries().empty());
    EXPECT_EQ(list.Entries()[0].text, "Loading URL setting file (path='" + dir.path() + "/conf/Swarmfix.url.xml')");
    EXPECT_EQ(list.Entries()[0].level, 0);
    // Nothing is put between prefix and name: a folder prefix without its separator misses the file.
    EXPECT_FALSE(load(dir.path() + "/conf"));
}

TEST_F(UrlSettingsTest, TheLauncherHandOverValuesHaveDefaultsAndAttributes) {
    ASSERT_TRUE(PL_Settings_ParseUrlFile("<u localConfigPath='l' remoteConfigPath='r' languagePath='g'/>", "u.xml",
                                         settings, &list));
    EXPECT_EQ(settings.handOver.marker, "-swarmfixer");
    EXPECT_EQ(settings.handOver.number, "100000000");
    EXPECT_EQ(settings.handOver.digit, "1");
    EXPECT_EQ(PL_LauncherHandOver_Text(settings.handOver), " -swarmfixer 100000000 1");
    EXPECT_EQ(PL_LauncherHandOver_Text(settings.handOver).size(), 24u);

    settings = {};
    dir.write("Swarmfix.url.xml",
              "<u localConfigPath='l' remoteConfigPath='r' languagePath='g' launcherMarker='-ourgame' "
              "handOverNumber='042424242' handOverDigit='7'/>");
    ASSERT_TRUE(load(dir.path() + "/"));
    EXPECT_EQ(PL_LauncherHandOver_Text(settings.handOver), " -ourgame 042424242 7");
}

// A value the game could not recognise, or one that would split into other arguments, stops the start.
TEST_F(UrlSettingsTest, AHandOverValueWithoutItsFormFailsTheLoad) {
    const struct {
        const char* attribute;
        const char* value;
    } cases[] = {
        {"launcherMarker", ""},           {"launcherMarker", "-our game"},
        {"launcherMarker", "-our\"game"}, {"handOverNumber", "12345678"},
        {"handOverNumber", "1234567890"}, {"handOverNumber", "12345678x"},
        {"handOverNumber", "-12345678"},  {"handOverDigit", ""},
        {"handOverDigit", "12"},          {"handOverDigit", "a"},
    };
    for (const auto& c : cases) {
        std::string value = c.value;
        if (const size_t quote = value.find('"'); quote != std::string::npos) value.replace(quote, 1, "&quot;");
        const std::string xml = std::string("<u localConfigPath='l' remoteConfigPath='r' languagePath='g' ") +
                                c.attribute + "='" + value + "'/>";
        list.Clear();
        settings = {};
        EXPECT_FALSE(PL_Settings_ParseUrlFile(xml, "u.xml", settings, &list)) << c.attribute << " " << c.value;
        EXPECT_EQ(list.GetText(), std::string("Invalid ") + c.attribute + " setting '" + c.value + "'! (u.xml)\n");
        EXPECT_EQ(PL_LauncherHandOver_Text(settings.handOver), " -swarmfixer 100000000 1");  // unchanged
    }
}

TEST_F(UrlSettingsTest, ComesFromTheArchiveWhenNotOnDisk) {
    PL_File_SetSfxArchivePath(dir.write(
        "patcher2", "PROGRAM" + buildZip({{"Swarmfix.url.xml",
                                           "<u localConfigPath='l' remoteConfigPath='r' languagePath='g'/>", 8}})
                                    .bytes));
    ASSERT_TRUE(load(""));
    EXPECT_EQ(settings.languagePath, "g");
}

TEST_F(UrlSettingsTest, FailuresLeaveTheLoadersLines) {
    const std::string p = dir.path() + "/";
    const std::string file = p + "Swarmfix.url.xml";
    struct Case {
        const char* name;
        const char* contents;  // null: no file
        std::string error;
    } cases[] = {
        {"missing", nullptr,
         "URL setting file not found (looked for '" + file + "' in the folder '" +
             std::filesystem::current_path().string() + "' and in the archive of '" + PL_File_SfxArchivePath() +
             "')\n"},
        {"not well-formed", "<urls localConfigPath='a'", "Error while parsing XML (" + file + ")\n"},
        {"no element", "<?xml version='1.0'?><!-- nothing -->", "No first element in XML (" + file + ")\n"},
        {"no language path", "<u localConfigPath='l' remoteConfigPath='r'/>",
         "Cannot find languagePath setting! (" + file + ")\n"},
        {"no local path", "<u remoteConfigPath='r' languagePath='g'/>",
         "Cannot find localConfigPath setting! (" + file + ")\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        if (c.contents) dir.write("Swarmfix.url.xml", c.contents);
        list.Clear();
        settings = {};
        EXPECT_FALSE(load(p)) << c.name;
        EXPECT_EQ(list.GetText(), c.error) << c.name;
    }
    // Values read before the missing attribute stay stored.
    EXPECT_EQ(settings.localConfigPath, "");
    dir.write("Swarmfix.url.xml", "<u localConfigPath='l' remoteConfigPath='r'/>");
    EXPECT_FALSE(load(p));
    EXPECT_EQ(settings.localConfigPath, "l");
    EXPECT_EQ(settings.remoteConfigPath, "r");
    EXPECT_FALSE(PL_Settings_LoadUrlFile(p + "none/", settings, nullptr));  // no list: silent
}
