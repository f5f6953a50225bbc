#include <gtest/gtest.h>

#include "base/log.h"
#include "support/temp_dir.h"

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { PL_Log_Close(); }
    TempDir dir;
};

TEST_F(LogTest, LevelsDecideWhereAndHowLinesAreWritten) {
    const std::string base = dir.file("swarmfix");
    PL_Log_OpenFile(base);
    EXPECT_EQ(PL_Log_OutputPath(), base + ".stdout.log");

    EXPECT_FALSE(PL_Log_Print(1024, 2, "x.cpp", 1, "f", "dropped"));
    EXPECT_TRUE(PL_Log_Print(1024, 1, "x.cpp", 10, "f", "plain %d", 1));
    EXPECT_TRUE(PL_Log_Print(1024, 0, "x.cpp", 11, "f", "emoji \xF0\x9F\x98\x80"));
    EXPECT_TRUE(PL_Log_Print(1024, -1, "src/base/mapped_file.cpp", 42, "PL_MappedFile::Map", "ERR(%s)", "p"));
    PL_Log_Close();

    EXPECT_EQ(readFile(base + ".stdout.log"), "plain 1\nemoji \xF0\x9F\x98\x80\n");
    EXPECT_EQ(readFile(base + ".stderr.log"), "src/base/mapped_file.cpp(42) : PL_MappedFile::Map: ERR(p)\n");
}

TEST_F(LogTest, ErrorLinesFallBackToTheOutputLogAndLongLinesAreMarked) {
    // The error log cannot be created (a folder stands in its way); the output log can.
    const std::string base = dir.file("app");
    std::filesystem::create_directory(base + ".stderr.log");
    PL_Log_OpenFile(base);
    EXPECT_EQ(PL_Log_ErrorPath(), "");
    PL_Log_Print(1024, -1, "a.cpp", 3, "g", "broken");
    PL_Log_Print(16, 1, "a.cpp", 4, "g", "%s", std::string(40, 'y'));
    PL_Log_Close();
    EXPECT_EQ(readFile(base + ".stdout.log"), "a.cpp(3) : g: broken\n" + std::string(12, 'y') + "...\n");
}

TEST_F(LogTest, AnExecutableNameWithoutExtensionGivesDotNames) {
    PL_Log_OpenFile(dir.file(""));
    EXPECT_EQ(PL_Log_OutputPath(), dir.path() + "/.stdout.log");
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/.stderr.log"));
}
