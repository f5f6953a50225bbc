#include <gtest/gtest.h>

#include "base/path.h"

TEST(Path, JoinPutsExactlyOneSeparator) {
    EXPECT_EQ(PL_Path_Join("game", "data.pak"), "game/data.pak");
    EXPECT_EQ(PL_Path_Join("game/", "data.pak"), "game/data.pak");
    EXPECT_EQ(PL_Path_Join("game\\", "data.pak"), "game\\data.pak");
    EXPECT_EQ(PL_Path_Join("", "data.pak"), "data.pak");
    EXPECT_EQ(PL_Path_Join("game"), "game");
    EXPECT_EQ(PL_Path_Join(std::string(600, 'a'), "x").size(), 511u);
}

TEST(Path, SeparatorsExtensionsAndFolders) {
    EXPECT_EQ(PL_Path_FindLastSeparator("a/b\\c"), 3u);
    EXPECT_EQ(PL_Path_FindLastSeparator("/abc"), std::string::npos);  // the first character does not count
    EXPECT_EQ(PL_Path_FindLastSeparator(""), std::string::npos);

    std::string out = "junk";
    EXPECT_TRUE(PL_Path_StripExtension("swarmfix.exe", out));
    EXPECT_EQ(out, "swarmfix");
    EXPECT_TRUE(PL_Path_StripExtension("a.tar.gz", out));
    EXPECT_EQ(out, "a.tar");
    EXPECT_FALSE(PL_Path_StripExtension("swarmfix", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(PL_Path_StripExtension(".hidden", out));

    std::string folder, name;
    PL_Path_GetDirectory("game/bin\\run.sh", folder, name);
    EXPECT_EQ(folder, "game/bin");
    EXPECT_EQ(name, "run.sh");
    PL_Path_GetDirectory("run.sh", folder, name);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "run.sh");
    EXPECT_EQ(PL_Path_FileName("a\\b/c.txt"), "c.txt");
}

TEST(Path, NormalizeCollapsesRepeatsButKeepsALeadingPair) {
    struct Case {
        std::string in, out;
        bool changed;
    } cases[] = {
        {"a\\b\\\\c", "a/b/c", true}, {"\\\\server\\share", "//server/share", true},
        {"a//b", "a/b", true},        {"a/b", "a/b", false},
        {"///x", "//x", true},
    };
    for (Case c : cases) {
        std::string p = c.in;
        EXPECT_EQ(PL_Path_NormalizeBackslashes(p), c.changed) << c.in;
        EXPECT_EQ(p, c.out) << c.in;
    }
    std::string p = "a\\b\\c";
    PL_Path_ToForwardSlashes(p);
    EXPECT_EQ(p, "a/b/c");
}

TEST(Path, ToNativeTurnsEveryBackslashIntoTheNativeSeparatorAndNothingElse) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"lang\\en.xml", "lang/en.xml"},
        {"skin\\img\\bg.png", "skin/img/bg.png"},
        {"a\\\\b", "a//b"},  // no collapsing: that is normalising, a separate step
        {"lang/en.xml", "lang/en.xml"},
        {"\\lead", "/lead"},
        {"Caf\xC3\xA9\\Men\xC3\xBC.xml", "Caf\xC3\xA9/Men\xC3\xBC.xml"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_Path_ToNative(c.in), c.out) << c.in;
    }
}

TEST(Path, ContainedRelativeNames) {
    for (const char* ok : {"data/file.bin", "a..b", "..x/y", "dir\\file"}) {
        EXPECT_TRUE(PL_Path_IsContainedRelative(ok)) << ok;
    }
    for (const char* bad : {"", "/etc/passwd", "\\x", "C:\\x", "../x", "a/../../x", "a\\..\\x", "a/.."}) {
        EXPECT_FALSE(PL_Path_IsContainedRelative(bad)) << bad;
    }
}

TEST(Path, AppendFormatCutsAtTheBufferSize) {
    std::string buffer = "id=";
    PL_Path_AppendFormat(buffer, 8, "%d-%s", 42, "abcdef");
    EXPECT_EQ(buffer, "id=42-a");
}
