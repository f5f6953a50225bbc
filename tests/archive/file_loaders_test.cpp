#include <gtest/gtest.h>

#include "archive/file_loaders.h"
#include "archive/sfx_zip_reader.h"
#include "base/format.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

class FileLoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Destroy();
        PL_LocaleTable::Set("_WFOPEN_S_ERROR", "cannot open %s (%s)");
        PL_LocaleTable::Set("LOAD_FILE_FROM_SFX_ZIP_FAILED", "not in archive %s");
        exe = dir.write("patcher", std::string(500, 'P') + buildZip({{"lang.xml", "from archive", 8}}).bytes);
        PL_File_SetSfxArchivePath(exe);
    }
    void TearDown() override {
        PL_File_SetSfxArchivePath("");
        PL_LocaleTable::Destroy();
    }
    TempDir dir;
    std::string exe;
    PL_MessageList list;
    std::string bytes;
};

TEST_F(FileLoadersTest, ArchiveComesFirstThenDisk) {
    dir.write("lang.xml", "from disk");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(PL_File_Load("lang.xml", bytes, &list));
    EXPECT_EQ(bytes, "from archive");
    EXPECT_TRUE(PL_File_LoadFromDisk("lang.xml", bytes, &list));
    EXPECT_EQ(bytes, "from disk");
    dir.write("other.xml", "only on disk");
    EXPECT_TRUE(PL_File_Load("other.xml", bytes, &list));
    EXPECT_EQ(bytes, "only on disk");
    std::filesystem::current_path(saved);
    // The archive's miss stays in the list; the caller clears it before its next step.
    EXPECT_EQ(list.GetText(), "not in archive " + exe + "\n");
}

TEST_F(FileLoadersTest, FailuresAddOneLineEach) {
    EXPECT_FALSE(PL_File_Load(dir.file("none.xml"), bytes, &list));
    EXPECT_EQ(list.GetText(), "not in archive " + exe + "\ncannot open " + dir.file("none.xml") + " (rb)\n");
    EXPECT_FALSE(PL_File_Load(dir.file("none.xml"), bytes, nullptr));  // no list: silent

    // An executable without an archive: the archive loader fails without a line.
    list.Clear();
    PL_File_SetSfxArchivePath(dir.write("bare", "just a program"));
    EXPECT_FALSE(PL_File_LoadFromSfxZip("lang.xml", bytes, &list));
    EXPECT_EQ(list.GetText(), "");
    // A folder is not a file.
    EXPECT_FALSE(PL_File_LoadFromDisk(dir.path(), bytes, &list));
    EXPECT_EQ(list.GetText(), "cannot open " + dir.path() + " (rb)\n");
}

// A deployment file written on Windows names "lang\en.xml"; the archive stores "lang/en.xml" and the
// disk has the folder "lang". Both loaders find the file.
TEST_F(FileLoadersTest, BackslashNamesReachArchiveAndDisk) {
    PL_File_SetSfxArchivePath(
        dir.write("patcher2", std::string(500, 'P') + buildZip({{"lang/en.xml", "in archive", 8}}).bytes));
    dir.write("lang/en.xml", "on disk");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(PL_File_LoadFromSfxZip("lang\\en.xml", bytes, &list));
    EXPECT_EQ(bytes, "in archive");
    EXPECT_TRUE(PL_File_LoadFromDisk("lang\\en.xml", bytes, &list));
    EXPECT_EQ(bytes, "on disk");
    EXPECT_TRUE(PL_File_Load("lang\\en.xml", bytes, &list));
    EXPECT_EQ(bytes, "in archive");
    std::filesystem::current_path(saved);
    EXPECT_TRUE(PL_File_LoadFromDisk(dir.path() + "\\lang\\en.xml", bytes, &list));
    EXPECT_EQ(bytes, "on disk");
    EXPECT_EQ(list.GetText(), "");
}

// A directory may announce up to 4 GiB for a deflated entry of a few MiB. Entries above the limit are
// refused with a line before memory is reserved; one at the limit loads.
TEST_F(FileLoadersTest, EntriesAboveTheSizeLimitFailWithALine) {
    const std::string atLimit(kPL_ArchiveMaxEntryBytes, '\0');
    BuiltZip zip = buildZip({{"big.bin", atLimit + 'x', 8}, {"limit.bin", atLimit, 8}});
    const std::string archive = dir.write("patcher2", zip.bytes);
    PL_File_SetSfxArchivePath(archive);
    EXPECT_FALSE(PL_File_LoadFromSfxZip("big.bin", bytes, &list));
    EXPECT_EQ(list.GetText(), PL_Format("Archive entry larger than %u bytes (name='big.bin', size=%u, archive='%s')\n",
                                        kPL_ArchiveMaxEntryBytes, kPL_ArchiveMaxEntryBytes + 1, archive));
    EXPECT_TRUE(PL_File_LoadFromSfxZip("limit.bin", bytes, nullptr));
    EXPECT_EQ(bytes.size(), atLimit.size());

    // A lie: a small deflated entry announcing most of 4 GiB.
    set32(zip.bytes, zip.centralOffsets[1] + 24, 0xFFFFFF00u);
    PL_File_SetSfxArchivePath(dir.write("patcher3", zip.bytes));
    list.Clear();
    EXPECT_FALSE(PL_File_LoadFromSfxZip("limit.bin", bytes, &list));
    EXPECT_NE(list.GetText().find("size=4294967040"), std::string::npos) << list.GetText();
}
