// The deployment path as publishers use it: a folder zipped by the zip tool and appended to the
// program with swarmfix-deploy; the program then reads its own archive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>

#include "platform/executable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[4096];
    for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    status = pipe ? ::pclose(pipe) : -1;
    return out;
}
}  // namespace

TEST(Deploy, ProgramReadsItsAppendedArchive) {
    const fs::path bin = fs::path(PL_Platform_ExecutablePath()).parent_path();
    TempDir dir;
    std::mt19937 rng(5);
    std::string image(20000, '\0');
    for (char& c : image) c = static_cast<char>(rng());
    const std::string text = "<torrent_locale>" + std::string(2000, ' ') + "</torrent_locale>";
    dir.write("files/lang.xml", text);
    dir.write("files/skin/bg.png", image);
    for (const char* mode : {"", "--store "}) {
        const std::string out = dir.file("deployed");
        int status = 0;
        run((bin / "swarmfix-deploy").string() + " " + mode + (bin / "archive_probe").string() + " " + dir.file("files") +
                " " + out,
            status);
        ASSERT_EQ(status, 0) << mode;
        EXPECT_EQ(run(out + " LANG.XML", status), text) << mode;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(run(out + " skin/bg.png", status), image) << mode;
        run(out + " missing.xml", status);
        EXPECT_NE(status, 0);
    }
}

TEST(Deploy, HelpGoesToStandardOutputAndAWrongCommandLineDoesNot) {
    const fs::path tool = fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix-deploy";
    int status = 0;
    const std::string help = run(tool.string() + " --help 2>/dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(help.find("Usage: swarmfix-deploy"), std::string::npos) << help;
    EXPECT_NE(help.find("Swarmfix.url.xml"), std::string::npos) << help;
    EXPECT_EQ(run(tool.string() + " -h 2>/dev/null", status), help);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(tool.string() + " only-one-argument 2>/dev/null", status), "");
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
