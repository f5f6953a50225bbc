// swarmfix-pack end to end: create, list, extract, encipher the index, and entry names that would escape.
#include <cstdlib>
#include <cstring>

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
    ASSERT_EQ(Run("list " + Path("out/p1") + " --index-key " + std::string(32, '0')), 0);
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
