#include "patch/texcache/jxr_container.h"

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "jxr-encode/jxr_encode.h"
#include "patch/texcache/texture_convert.h"

namespace {

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
};

std::size_t firstDirectory(const std::vector<std::uint8_t>& file) { return PL_Bytes_ReadLe32(file.data() + 4); }

std::vector<Entry> entriesOf(const std::vector<std::uint8_t>& file) {
    const std::size_t ifd = firstDirectory(file);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < PL_Bytes_ReadLe16(file.data() + ifd); ++i) {
        const std::uint8_t* entry = file.data() + ifd + 2 + i * 12;
        entries.push_back({PL_Bytes_ReadLe16(entry), PL_Bytes_ReadLe16(entry + 2)});
    }
    return entries;
}

// Turns the entry for `tag` into a metadata entry (the camera model) of a type the decoder library does
// not expect; the library stops the process on such an entry.
void disguiseAsMetadata(std::vector<std::uint8_t>& file, std::uint16_t tag) {
    const std::size_t ifd = firstDirectory(file);
    for (std::size_t i = 0; i < PL_Bytes_ReadLe16(file.data() + ifd); ++i) {
        std::uint8_t* entry = file.data() + ifd + 2 + i * 12;
        if (PL_Bytes_ReadLe16(entry) != tag) continue;
        entry[0] = 0x10, entry[1] = 0x01;  // 0x0110
        entry[2] = 0x84, entry[3] = 0x04;  // type 1156
        return;
    }
    FAIL() << "no entry " << tag;
}

}  // namespace

TEST(JxrContainer, MetadataEntriesAreDroppedAndImageEntriesKeptInOrder) {
    std::vector<std::uint8_t> file = EncodeJxr(MakeGradientImage(8, 3, true));
    const std::vector<Entry> before = entriesOf(file);
    ASSERT_GE(before.size(), 4u);
    disguiseAsMetadata(file, 0xBC82);  // horizontal resolution
    std::string error;
    ASSERT_TRUE(PL_Jxr_KeepImageEntriesOnly(file, &error)) << error;
    const std::vector<Entry> after = entriesOf(file);
    ASSERT_EQ(after.size(), before.size() - 1);
    std::size_t j = 0;
    for (const Entry& entry : before) {
        if (entry.tag == 0xBC82) continue;
        EXPECT_EQ(after[j].tag, entry.tag);
        EXPECT_EQ(after[j].type, entry.type);
        ++j;
    }
    const std::size_t next = firstDirectory(file) + 2 + after.size() * 12;
    EXPECT_EQ(PL_Bytes_ReadLe32(file.data() + next), 0u);
}

TEST(JxrContainer, AnUnexpectedMetadataEntryNoLongerStopsTheConversion) {
    std::vector<std::uint8_t> file = EncodeJxr(MakeGradientImage(8, 3, true));
    disguiseAsMetadata(file, 0xBC83);  // vertical resolution
    std::vector<std::uint8_t> dds;
    std::string error;
    EXPECT_TRUE(PL_Texture_ConvertJxrToDds(file.data(), file.size(), 2, dds, &error)) << error;
}

TEST(JxrContainer, HeadersAndDirectoriesOutsideTheFileAreRefused) {
    const std::vector<std::uint8_t> good = EncodeJxr(MakeGradientImage(4, 4, false));
    const std::size_t ifd = firstDirectory(good);
    const struct {
        const char* name;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;  // written at offset
    } damages[] = {
        {"other magic", 0, {'M', 'M'}},
        {"directory past the end", 4, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"directory inside the header", 4, {4, 0, 0, 0}},
        {"count past the end", ifd, {0xFF, 0x00}},
    };
    for (const auto& damage : damages) {
        std::vector<std::uint8_t> file = good;
        std::copy(damage.bytes.begin(), damage.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(damage.offset));
        std::string error;
        EXPECT_FALSE(PL_Jxr_KeepImageEntriesOnly(file, &error)) << damage.name;
        EXPECT_FALSE(error.empty()) << damage.name;
    }
    std::vector<std::uint8_t> shortFile(good.begin(), good.begin() + 7);
    EXPECT_FALSE(PL_Jxr_KeepImageEntriesOnly(shortFile, nullptr));
}
