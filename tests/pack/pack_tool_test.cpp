// swarmfix-pack end to end: create, list, extract, encipher the index, entry names that would escape, and
// every way a run can fail without losing what the pack held.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "pack/pack_index_format.h"
#include "pack/vorn_pack.h"
#include "pack_test_support.h"
#include "support/test_env.h"

class CPackToolTest : public CPackTest {
protected:
    static std::string Tool() { return buildBinDir() + "/swarmfix-pack"; }
    // shellPrefix runs first in the same shell (a limit, for example).
    int Run(const std::string& arguments, const std::string& shellPrefix = "") {
        const std::string command = shellPrefix + Tool() + " " + arguments + " >" + Path("out.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() {
        const auto bytes = ReadFile(Path("out.txt"));
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(CPackToolTest, CreatesListsExtractsAndEnciphers) {
    std::filesystem::create_directories(m_dir / "src/Tex");
    const auto big = SampleData(100000, false);
    WriteFile(Path("src/Tex/Big.DDS"), big);
    WriteFile(Path("src/note.txt"), {'h', 'i'});
    const std::string key(64, '7');
    for (int type : {0, 1, 2, 3}) {
        const std::string pack = Path("out/p" + std::to_string(type));
        ASSERT_EQ(Run("create " + pack + " " + Path("src") + " --type " + std::to_string(type) + " --pack-key " + key),
                  0)
            << Output();
        ASSERT_EQ(Run("list " + pack + " --pack-key " + key), 0);
        EXPECT_EQ(Output().rfind(std::to_string(type) + "\t", 0), 0u) << Output();
        EXPECT_NE(Output().find("\t256\tnote.txt"), std::string::npos) << Output();
        EXPECT_NE(Output().find("tex/big.dds"), std::string::npos) << "names are stored in normal form";
        ASSERT_EQ(Run("extract-all " + pack + " " + Path("x" + std::to_string(type)) + " --pack-key " + key), 0)
            << Output();
        EXPECT_EQ(ReadFile(Path("x" + std::to_string(type) + "/tex/big.dds")), big);
    }
    ASSERT_EQ(Run("encrypt-index " + Path("out/p1")), 0) << Output();
    EXPECT_EQ(0, std::memcmp(ReadFile(Path("out/p1.qix")).data(), "MCOZ", 4));
    ASSERT_EQ(Run("extract " + Path("out/p1") + " Tex/Big.DDS " + Path("one.dds")), 0) << Output();
    EXPECT_EQ(ReadFile(Path("one.dds")), big);
    ASSERT_EQ(Run("list " + Path("out/p1") + " --index-key " + std::string(32, '0')), 1);
    EXPECT_NE(Output().find("LZObject: key incorrect"), std::string::npos) << "another index key reads nothing";
    EXPECT_EQ(Output().find("note.txt"), std::string::npos);
    EXPECT_EQ(Run("bogus"), 2);
}

// Asked for, the usage goes to standard output and the run succeeds; a wrong command line keeps it on
// standard error with status 2.
TEST_F(CPackToolTest, HelpIsAnAnswerAndAWrongCommandLineIsNot) {
    struct Case {
        const char* arguments;
        int status;
        bool onStandardOutput;
    } cases[] = {
        {"--help", 0, true},      {"-h", 0, true},
        {"list --help", 0, true}, {"--help --type 999", 2, false},  // a bad value is still an error
        {"", 2, false},           {"--bogus", 2, false},
    };
    for (const Case& c : cases) {
        const std::string command = Tool() + " " + c.arguments + " >" + Path("out.txt") + " 2>" + Path("err.txt");
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
        const auto out = ReadFile(Path(c.onStandardOutput ? "out.txt" : "err.txt"));
        const auto other = ReadFile(Path(c.onStandardOutput ? "err.txt" : "out.txt"));
        EXPECT_NE(std::string(out.begin(), out.end()).find("swarmfix-pack"), std::string::npos) << c.arguments;
        EXPECT_TRUE(other.empty()) << c.arguments;
    }
}

TEST_F(CPackToolTest, ExtractAllKeepsEntriesInsideTheFolder) {
    {
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, Path("evil"), "", false, nullptr));
        ASSERT_TRUE(pack.Put("../escaped.txt", "x", 1, 0));
        ASSERT_TRUE(pack.Put("/abs.txt", "y", 1, 0));
        ASSERT_TRUE(pack.Put("fine/ok.txt", "z", 1, 0));
    }
    EXPECT_EQ(Run("extract-all " + Path("evil") + " " + Path("x")), 1);
    EXPECT_NE(Output().find("refusing entry name ../escaped.txt"), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(Path("escaped.txt")));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
    EXPECT_EQ(ReadFile(Path("x/fine/ok.txt")), std::vector<std::uint8_t>{'z'});
}

TEST_F(CPackToolTest, FailuresAreReportedAndNeverEmptyThePack) {
    const std::string key = " --pack-key " + std::string(64, '7');
    const std::string pack = Path("p");
    const auto a = SampleData(3000, true, 1);
    const auto b = SampleData(100, true, 2);
    auto sourceFolder = [&] {
        std::filesystem::remove_all(Path("src"));
        std::filesystem::create_directories(Path("src/sub"));
        WriteFile(Path("src/a.txt"), a);
        WriteFile(Path("src/sub/b.txt"), b);
    };
    auto freshPack = [&](const std::string& options) {
        std::filesystem::remove(pack + ".qix");
        std::filesystem::remove(pack + ".qpk");
        sourceFolder();
        ASSERT_EQ(Run("create " + pack + " " + Path("src") + options), 0) << Output();
    };
    auto garbageIndex = [&] {
        freshPack("");
        WriteFile(pack + ".qix", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'n', 'd', 'e', 'x', '!', '!'});
    };
    struct SCase {
        const char* what;
        std::function<void()> setUp;
        std::string command;
        std::vector<std::string> lines;  // each must appear in the output
        bool indexUnchanged;
    };
    const SCase cases[] = {
        {"a failed put on an existing pack",
         [&] { freshPack(" --type 3" + key); },
         "create " + pack + " " + Path("src") + " --type 3",
         {"cannot add a.txt", "cannot add sub/b.txt", "keeps its other entries"},
         true},
        {"an unreadable source file",
         [&] {
             freshPack("");
             std::filesystem::create_symlink("/proc/self/mem", Path("src/unreadable.bin"));
         },
         "create " + pack + " " + Path("src"),
         {"cannot read " + Path("src/unreadable.bin")},
         true},
        {"names that differ only in case",
         [&] {
             freshPack("");
             WriteFile(Path("src/A.TXT"), {'x'});
         },
         "create " + pack + " " + Path("src"),
         {Path("src/A.TXT") + " and " + Path("src/a.txt") + " would be the same entry a.txt"},
         true},
        {"create on an unreadable index",
         garbageIndex,
         "create " + pack + " " + Path("src"),
         {"cannot read the index of pack " + pack},
         true},
        {"list on an unreadable index", garbageIndex, "list " + pack, {"cannot read the index of pack " + pack}, true},
        {"extract on an unreadable index",
         garbageIndex,
         "extract " + pack + " a.txt " + Path("one"),
         {"cannot read the index of pack " + pack},
         true},
        {"extract-all on an unreadable index",
         garbageIndex,
         "extract-all " + pack + " " + Path("all"),
         {"cannot read the index of pack " + pack},
         true},
        {"encrypt-index on an unreadable index",
         garbageIndex,
         "encrypt-index " + pack,
         {"cannot read the index of pack " + pack},
         true},
        {"links that loop, lead nowhere or to a folder",
         [&] {
             freshPack("");
             std::filesystem::create_symlink("loop", Path("src/loop"));
             std::filesystem::create_symlink(Path("nowhere"), Path("src/sub/dangling"));
             std::filesystem::create_directories(Path("elsewhere"));
             std::filesystem::create_symlink(Path("elsewhere"), Path("src/folderlink"));
         },
         "create " + pack + " " + Path("src"),
         {Path("src/loop") + " is a symbolic link that loops",
          Path("src/sub/dangling") + " is a symbolic link to nothing",
          Path("src/folderlink") + " is a symbolic link to a folder"},
         true},
        {"list under another index key",
         [&] { freshPack(" --encrypt-index"); },
         "list " + pack + " --index-key " + std::string(32, '0'),
         {"cannot read the index of pack " + pack},
         true},
    };
    for (const SCase& c : cases) {
        c.setUp();
        const auto indexBefore = ReadFile(pack + ".qix");
        EXPECT_EQ(Run(c.command), 1) << c.what << ": " << Output();
        for (const std::string& line : c.lines) {
            EXPECT_NE(Output().find(line), std::string::npos) << c.what << ": " << Output();
        }
        if (c.indexUnchanged) {
            EXPECT_EQ(ReadFile(pack + ".qix"), indexBefore) << c.what;
        }
        if (std::string(c.what).find("unreadable index") == std::string::npos && c.command.rfind("create", 0) == 0) {
            // The entries of the earlier run are all still there and readable.
            const std::string options = std::string(c.what).find("failed put") != std::string::npos ? key : "";
            ASSERT_EQ(Run("extract-all " + pack + " " + Path("check") + options), 0) << c.what << ": " << Output();
            EXPECT_EQ(ReadFile(Path("check/a.txt")), a) << c.what;
            EXPECT_EQ(ReadFile(Path("check/sub/b.txt")), b) << c.what;
            std::filesystem::remove_all(Path("check"));
        }
    }
}

TEST_F(CPackToolTest, ASecondWriterFailsWithALineAndLeavesThePackAlone) {
    std::filesystem::create_directories(Path("src"));
    WriteFile(Path("src/a.txt"), SampleData(2000, true, 1));
    ASSERT_EQ(Run("create " + Path("p") + " " + Path("src")), 0) << Output();
    const auto index = ReadFile(Path("p.qix"));
    const auto data = ReadFile(Path("p.qpk"));
    {
        CVornPack writer;
        ASSERT_TRUE(writer.Create(nullptr, Path("p"), "", false, nullptr));
        for (const std::string& command : {"create " + Path("p") + " " + Path("src"), "encrypt-index " + Path("p")}) {
            EXPECT_EQ(Run(command), 1) << command;
            EXPECT_NE(Output().find("pack " + Path("p") + " is being written by another process"), std::string::npos)
                << Output();
        }
        EXPECT_EQ(Run("list " + Path("p")), 0) << "readers are not kept out";
    }
    EXPECT_EQ(ReadFile(Path("p.qix")), index);
    EXPECT_EQ(ReadFile(Path("p.qpk")), data);
}

TEST_F(CPackToolTest, TwoCreatesAtOnceLeaveOneWholeVersion) {
    // Two versions of a folder of many files, packed into one pack by two processes at once.
    for (const char* version : {"one", "two"}) {
        std::filesystem::create_directories(Path(version));
        for (int i = 0; i < 150; ++i) {
            WriteFile(Path(std::string(version) + "/f" + std::to_string(i)),
                      SampleData(1000 + 37 * i, true, static_cast<unsigned>(i + (version[1] == 'w' ? 1000 : 0))));
        }
    }
    for (int trial = 0; trial < 3; ++trial) {
        std::filesystem::remove(Path("p.qix"));
        std::filesystem::remove(Path("p.qpk"));
        const std::string both = "(" + Tool() + " create " + Path("p") + " " + Path("one") + " >" + Path("o1") +
                                 " 2>&1; echo $? >" + Path("rc1") + ") & (" + Tool() + " create " + Path("p") + " " +
                                 Path("two") + " >" + Path("o2") + " 2>&1; echo $? >" + Path("rc2") + ") & wait";
        ASSERT_EQ(std::system(both.c_str()), 0);
        for (const char* which : {"1", "2"}) {
            const auto rc = ReadFile(Path(std::string("rc") + which));
            const auto out = ReadFile(Path(std::string("o") + which));
            const std::string text(out.begin(), out.end());
            if (rc.empty() || rc[0] != '0') {
                EXPECT_NE(text.find("is being written by another process"), std::string::npos) << text;
            }
        }
        std::filesystem::remove_all(Path("x"));
        ASSERT_EQ(Run("extract-all " + Path("p") + " " + Path("x")), 0) << Output();
        int fromOne = 0, fromTwo = 0;
        for (int i = 0; i < 150; ++i) {
            const std::string name = "/f" + std::to_string(i);
            const auto got = ReadFile(Path("x" + name));
            fromOne += got == ReadFile(Path("one" + name));
            fromTwo += got == ReadFile(Path("two" + name));
        }
        EXPECT_TRUE(fromOne == 150 || fromTwo == 150)
            << "trial " << trial << ": " << fromOne << " from one, " << fromTwo << " from two";
    }
}

TEST_F(CPackToolTest, AFullDiskFailsTheExtractNamingTheFileAndLeavesNoFile) {
    std::filesystem::create_directories(Path("src/sub"));
    // Smaller than the stream buffers, so that only the closing flush meets the full disk.
    const auto small = SampleData(6000, false, 3);
    WriteFile(Path("src/sub/small.bin"), small);
    ASSERT_EQ(Run("create " + Path("p") + " " + Path("src")), 0) << Output();
    // The shell counts the file size limit in blocks of 512 bytes: no file may grow past 4 KiB.
    const std::string fullDisk = "trap '' XFSZ; ulimit -f 8; ";
    EXPECT_EQ(Run("extract " + Path("p") + " sub/small.bin " + Path("one.bin"), fullDisk), 1);
    EXPECT_NE(Output().find("cannot write " + Path("one.bin")), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(Path("one.bin")));
    EXPECT_EQ(Run("extract-all " + Path("p") + " " + Path("all"), fullDisk), 1);
    EXPECT_NE(Output().find("cannot write " + Path("all/sub/small.bin")), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(Path("all/sub/small.bin")));
    for (const auto& item : std::filesystem::recursive_directory_iterator(Path("all"))) {
        EXPECT_FALSE(item.is_regular_file()) << item.path() << " left behind";
    }
    ASSERT_EQ(Run("extract-all " + Path("p") + " " + Path("all")), 0) << Output();
    EXPECT_EQ(ReadFile(Path("all/sub/small.bin")), small);
}

TEST_F(CPackToolTest, ExtractAllNeverWritesThroughALinkInTheOutputFolder) {
    {
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, Path("p"), "", false, nullptr));
        ASSERT_TRUE(pack.Put("sub/a.txt", "aaa", 3, 0));
        ASSERT_TRUE(pack.Put("b.txt", "bbb", 3, 0));
        ASSERT_TRUE(pack.Put("c.txt", "ccc", 3, 0));
    }
    std::filesystem::create_directories(Path("victimdir"));
    WriteFile(Path("victimfile"), {'v'});
    std::filesystem::create_directories(Path("out"));
    std::filesystem::create_symlink(Path("victimdir"), Path("out/sub"));
    std::filesystem::create_symlink(Path("victimfile"), Path("out/b.txt"));
    EXPECT_EQ(Run("extract-all " + Path("p") + " " + Path("out")), 1);
    EXPECT_NE(Output().find("refusing entry sub/a.txt: " + Path("out/sub") + " is a symbolic link"), std::string::npos)
        << Output();
    EXPECT_NE(Output().find("refusing entry b.txt: " + Path("out/b.txt") + " is a symbolic link"), std::string::npos)
        << Output();
    EXPECT_TRUE(std::filesystem::is_empty(Path("victimdir")));
    EXPECT_EQ(ReadFile(Path("victimfile")), std::vector<std::uint8_t>{'v'});
    EXPECT_EQ(ReadFile(Path("out/c.txt")), (std::vector<std::uint8_t>{'c', 'c', 'c'}));
}
