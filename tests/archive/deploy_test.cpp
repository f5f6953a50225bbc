// The deployment path as publishers use it: a folder zipped by the zip tool and appended to the
// program with swarmfix-deploy; the program then reads its own archive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/executable.h"
#include "support/small_tmpfs.h"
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
        const std::string said = run((bin / "swarmfix-deploy").string() + " " + mode +
                                         (bin / "archive_probe").string() + " " + dir.file("files") + " " + out,
                                     status);
        ASSERT_EQ(status, 0) << mode;
        // The publisher is told what was written, on standard output.
        EXPECT_EQ(
            said.rfind("swarmfix-deploy: wrote " + out + " (" + std::to_string(fs::file_size(out)) + " bytes: ", 0), 0u)
            << said;
        EXPECT_NE(said.find(" 2 file(s) of " + dir.file("files")), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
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

// Outputs the publisher could not use: a result put inside a folder under a name of its own, zip's
// "Nothing to do" status, an archive that holds the output it is written to.
TEST(Deploy, RefusesAnOutputItCannotWriteWell) {
    const std::string tool = (fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix-deploy").string();
    TempDir dir;
    dir.write("program", "\x7f"
                         "ELF a program");
    dir.write("files/Swarmfix.url.xml", "<swarmfix/>");
    fs::create_directories(dir.file("empty/only/folders"));
    fs::create_directories(dir.file("a-folder"));
    struct Case {
        std::string folder, output, named;
    };
    const Case cases[] = {
        {dir.file("files"), dir.file("a-folder"), "is a folder"},
        {dir.file("empty"), dir.file("deployed"), "holds no file"},
        {dir.file("files"), dir.file("files/deployed"), "lies inside"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string err =
            run(tool + " " + dir.file("program") + " " + c.folder + " " + c.output + " 2>&1", status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.named << ": " << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir.file("deployed"))) << c.named;
        EXPECT_FALSE(fs::exists(dir.file("files/deployed"))) << c.named;
        EXPECT_TRUE(fs::is_empty(dir.file("a-folder"))) << c.named;
    }
}

// The output is built beside itself and renamed into place: a small or full /tmp does not matter, and a
// run stopped at any moment leaves the old output whole rather than a copy cut short across file systems.
TEST(Deploy, BuildsTheOutputBesideItself) {
    const std::string tool = (fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix-deploy").string();
    TempDir dir;
    SmallTmpfs smallTmp(dir.file("tmp"));
    if (!smallTmp.Mounted()) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    std::mt19937 rng(7);
    std::string program(2 << 20, '\0');  // more than the small /tmp holds
    for (char& c : program) c = static_cast<char>(rng());
    dir.write("program", program);
    dir.write("files/Swarmfix.url.xml", "<swarmfix/>");
    dir.write("deployed", "the old output");
    int status = 0;
    const std::string err = run("TMPDIR=" + dir.file("tmp") + " " + tool + " " + dir.file("program") + " " +
                                    dir.file("files") + " " + dir.file("deployed") + " 2>&1",
                                status);
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(readFile(dir.file("deployed")).substr(0, program.size()), program);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".swarmfix-deploy"), std::string::npos) << entry.path();
    }
}
