#include <gtest/gtest.h>
#include <zlib.h>

#include "base/crc32.h"
#include "base/environment.h"
#include "platform/disk_file.h"
#include "platform/file_crc32.h"
#include "platform/mapped_file.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

TEST(Crc32, EqualsZlibForEveryLengthAndAlignment) {
    const std::string data = randomBytes(70000, 1);
    // Around the steps of every path: 16, 64 and 256 bytes, and the wide path's 256-byte minimum.
    for (size_t length :
         {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 200, 255, 256, 257, 319, 320, 511, 512, 528, 767, 4096, 65537}) {
        for (size_t offset : {0, 1, 3}) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset;
            const auto expected = static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(length)));
            EXPECT_EQ(PL_Crc32(p, length), expected) << length << "+" << offset;
            EXPECT_EQ(PL_Crc32_Update_Narrow(0, p, length), expected) << length << "+" << offset;
            EXPECT_EQ(PL_Crc32_Update_Table(0, p, length), expected) << length << "+" << offset;
            // A running checksum carried into the folds.
            const auto continued = static_cast<std::uint32_t>(crc32(0x12345678u, p, static_cast<uInt>(length)));
            EXPECT_EQ(PL_Crc32_Update(0x12345678u, p, length), continued) << length << "+" << offset;
        }
    }
    EXPECT_EQ(PL_Crc32("", 0), 0u);
    EXPECT_EQ(PL_Crc32("123456789", 9), 0xCBF43926u);
    // Continuing a checksum equals checksumming the whole.
    EXPECT_EQ(PL_Crc32_Update(PL_Crc32(data.data(), 1000), data.data() + 1000, 5000), PL_Crc32(data.data(), 6000));
}

TEST(DiskFile, ModesSeekReadAndWrite) {
    TempDir dir;
    PL_DiskFile file;
    EXPECT_FALSE(file.Open(dir.file("missing"), 1));  // mode 1 needs an existing file
    ASSERT_TRUE(file.Open(dir.file("new.bin"), 2));   // created for reading and writing
    std::uint32_t n = 0;
    ASSERT_TRUE(file.Write("hello world", 11, &n));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(file.GetSize(), 11u);
    std::uint32_t pos = 0;
    ASSERT_TRUE(file.Seek(100, PL_File::kFromStart, &pos));
    EXPECT_EQ(pos, 11u);  // clamped to the size
    ASSERT_TRUE(file.Seek(6, PL_File::kFromStart, &pos));
    char buf[16] = {};
    ASSERT_TRUE(file.Read(buf, 16, &n));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "world");

    PL_DiskFile readOnly;
    ASSERT_TRUE(readOnly.Open(dir.file("new.bin"), 1));
    EXPECT_FALSE(readOnly.Write("x", 1, &n));
    PL_DiskFile created;
    EXPECT_TRUE(created.Open(dir.file("created-by-mode-0"), 0));
    EXPECT_TRUE(std::filesystem::exists(dir.file("created-by-mode-0")));
}

TEST(MappedFile, MapsUnalignedRangesAndRefusesWhatItCannotDo) {
    TempDir dir;
    const std::string data = randomBytes(200000, 2);
    dir.write("data.bin", data);
    dir.write("empty.bin", "");
    PL_Environment env;
    env.SetAllocationGranularity(65536);

    auto disk = std::make_shared<PL_DiskFile>();
    ASSERT_TRUE(disk->Open(dir.file("data.bin"), 1));
    PL_MappedFile mapped;
    ASSERT_TRUE(mapped.Map(disk, 70001, 1000));
    EXPECT_EQ(mapped.GetSize(), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.Data()), 1000), data.substr(70001, 1000));
    EXPECT_FALSE(mapped.Map(disk, 199999, 2));  // beyond the end of the file

    ASSERT_TRUE(mapped.Open(dir.file("data.bin"), 1));
    std::uint32_t pos = 0, n = 0;
    mapped.Seek(199990, PL_File::kFromStart, &pos);
    char buf[20];
    EXPECT_FALSE(mapped.Read(buf, 20, &n));  // past the end: nothing copied, position unchanged
    mapped.Seek(0, PL_File::kFromCurrent, &pos);
    EXPECT_EQ(pos, 199990u);
    ASSERT_TRUE(mapped.Read(buf, 10, &n));
    EXPECT_EQ(std::string(buf, 10), data.substr(199990));
    mapped.Seek(50, PL_File::kFromCurrent, &pos);
    EXPECT_EQ(pos, 200000u);  // clamped to the size
    EXPECT_FALSE(mapped.Write("x", 1, &n));

    PL_MappedFile empty;
    EXPECT_FALSE(empty.Open(dir.file("empty.bin"), 1));
}

TEST(FileCrc32, ChecksumsWholeFilesThroughTheMapping) {
    TempDir dir;
    const std::string data = randomBytes(3 << 20, 3);
    dir.write("big.bin", data);
    dir.write("empty.bin", "");
    std::uint32_t crc = 0;
    ASSERT_TRUE(PL_File_Crc32(dir.file("big.bin"), crc));
    EXPECT_EQ(crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    EXPECT_FALSE(PL_File_Crc32(dir.file("empty.bin"), crc));
    EXPECT_FALSE(PL_File_Crc32(dir.file("missing.bin"), crc));
}
