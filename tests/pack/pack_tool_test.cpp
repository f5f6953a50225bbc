// swarmfix-pack end to end: create, list, extract, encipher the index, entry names that would escape, and
// every way a run can fail without losing what the pack held.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "pack/pack_index_format.h"
#include "pack/vorn_pack.h"
#include "pack_test_support.h"

class CPackToolTest : public CPackTest {
protected:
    int Run(const std::string& arguments) {
        const char* bin = std::getenv("SWARMFIX_BIN_DIR");
        const std::string command = std::string(bin != nullptr ? bin : ".") + "/swarmfix-pack " + arguments +
                                    " >" + Path("out.txt") + " 2>&1";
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
        ASSERT_EQ(Run("create " + pack + " " + Path("src") + " --type " + std::to_string(type) + " --pack-key " + key), 0)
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
        {"a failed put on an existing pack", [&] { freshPack(" --type 3" + key); },
         "create " + pack + " " + Path("src") + " --type 3",
         {"cannot add a.txt", "cannot add sub/b.txt", "keeps its other entries"}, true},
        {"an unreadable source file",
         [&] {
             freshPack("");
             std::filesystem::create_symlink("/proc/self/mem", Path("src/unreadable.bin"));
         },
         "create " + pack + " " + Path("src"), {"cannot read " + Path("src/unreadable.bin")}, true},
        {"names that differ only in case",
         [&] {
             freshPack("");
             WriteFile(Path("src/A.TXT"), {'x'});
         },
         "create " + pack + " " + Path("src"),
         {Path("src/A.TXT") + " and " + Path("src/a.txt") + " would be the same entry a.txt"}, true},
        {"create on an unreadable index", garbageIndex, "create " + pack + " " + Path("src"),
         {"cannot read the index of pack " + pack}, true},
        {"list on an unreadable index", garbageIndex, "list " + pack, {"cannot read the index of pack " + pack}, true},
        {"extract on an unreadable index", garbageIndex, "extract " + pack + " a.txt " + Path("one"),
         {"cannot read the index of pack " + pack}, true},
        {"extract-all on an unreadable index", garbageIndex, "extract-all " + pack + " " + Path("all"),
         {"cannot read the index of pack " + pack}, true},
        {"encrypt-index on an unreadable index", garbageIndex, "encrypt-index " + pack,
         {"cannot read the index of pack " + pack}, true},
        {"list under another index key",
         [&] {
             freshPack(" --encrypt-index");
         },
         "list " + pack + " --index-key " + std::string(32, '0'), {"cannot read the index of pack " + pack}, true},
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
