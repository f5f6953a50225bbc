#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.h"
#include "platform/log_files.h"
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

TEST_F(LogTest, ControlCharactersAndStrayBytesOfAMessageAreWrittenEscaped) {
    // Names from a server's file list reach the log, and ordinary lines reach the terminal too.
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"installed evil\x1b]0;PWNED\x07\x1b[31mred.txt", "installed evil\\x1b]0;PWNED\\x07\\x1b[31mred.txt"},
        {"two\nlines\r\tand\x7f", "two\\x0alines\\x0d\\x09and\\x7f"},
        {"a message list's text\nends with a line end\r\n\n", "a message list's text\\x0aends with a line end"},
        {"c1 \xC2\x9B[2J and \xC2\xA0 kept", "c1 \\u009b[2J and \xC2\xA0 kept"},
        {"stray \x9B[2J, cut \xE2\x82", "stray \\x9b[2J, cut \\xe2\\x82"},
        {"donn\xC3\xA9"
         "es \xF0\x9F\x98\x80",
         "donn\xC3\xA9"
         "es \xF0\x9F\x98\x80"},
    };
    const std::string base = dir.file("swarmfix");
    PL_Log_OpenFile(base);
    std::string expected;
    for (const auto& c : cases) {
        PL_Log(PL_LogLevel::Info, "%s", c.message);
        expected += c.written + "\n";
    }
    PL_Log_Close();
    EXPECT_EQ(readFile(base + ".stdout.log"), expected);
}

namespace logged_place {
struct Mapper {
    // The line number of the call is kept for the check below.
    static int LogFailure() {
        PL_Log(PL_LogLevel::Error, "MAP_ERROR(file=%s, errno=%d)", "a.bin", 22);
        return __LINE__ - 1;
    }
};
}  // namespace logged_place

// On a terminal, a console run's own progress is what the player reads: ordinary lines join it, a run's
// record (its summary and file names, up to thousands of lines) stays in the file.
TEST_F(LogTest, ARecordReachesTheFileButNotTheTerminal) {
    const std::string base = dir.file("swarmfix");
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        PL_Log_OpenFile(base);
        PL_Log(PL_LogLevel::Info, "ordinary line");
        PL_Log_Record("  installed %s", "data/big.pak");
        PL_Log_Close();
        ::_exit(0);
    }
    std::string shown;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            shown.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has gone
        }
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("ordinary line"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("installed"), std::string::npos) << shown;
    EXPECT_EQ(readFile(base + ".stdout.log"), "ordinary line\n  installed data/big.pak\n");
}

TEST_F(LogTest, TheOneCallFormCarriesFileLineAndQualifiedFunction) {
    const std::string base = dir.file("swarmfix");
    PL_Log_OpenFile(base);
    const int line = logged_place::Mapper::LogFailure();
    EXPECT_FALSE(PL_Log(PL_LogLevel::Detail, "dropped"));
    EXPECT_TRUE(PL_Log(PL_LogLevel::Info, "plain %u", 7u));
    PL_Log_Close();
    // The file is named as the compiler was given it (relative to the source tree, or to a build folder).
    const std::string expected = "tests/base/log_test.cpp(" + std::to_string(line) +
                                 ") : logged_place::Mapper::LogFailure: MAP_ERROR(file=a.bin, errno=22)\n";
    const std::string written = readFile(base + ".stderr.log");
    ASSERT_GE(written.size(), expected.size());
    EXPECT_EQ(written.substr(written.size() - expected.size()), expected);
    EXPECT_EQ(readFile(base + ".stdout.log"), "plain 7\n");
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
