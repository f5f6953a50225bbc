#include "patch/texcache/rdch_list.h"

#include <gtest/gtest.h>

#include "rdch_bytes.h"

TEST(RdchList, ReadsEveryRecordAndTreatsShortOrNonPositiveCountsAsEmpty) {
    const std::string longest(kPL_RdchMaxNameBytes, 'n');
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<PL_RdchEntry> expected;
    } cases[] = {
        {"empty file", {}, {}},
        {"three bytes", {1, 0, 0}, {}},
        {"count 0", RdchBytes({}), {}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, {}},
        {"two records", RdchBytes({{"ui/icon.wdp", 3}, {"a/b", -2}}), {{"ui/icon.wdp", 3}, {"a/b", -2}}},
        {"an empty name", RdchBytes({{"", 1}}), {{"", 1}}},
        {"the longest name", RdchBytes({{longest, 2}}), {{longest, 2}}},
        {"bytes after the last record", RdchBytes({{"x/y", 1}}, {9, 9, 9}), {{"x/y", 1}}},
    };
    for (const auto& c : cases) {
        std::vector<PL_RdchEntry> entries{{"stale", 1}};
        std::string error;
        ASSERT_TRUE(PL_Rdch_Parse(c.bytes.data(), c.bytes.size(), entries, &error)) << c.name << ": " << error;
        ASSERT_EQ(entries.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.expected[i].name) << c.name;
            EXPECT_EQ(entries[i].mipLevels, c.expected[i].mipLevels) << c.name;
        }
    }
}

TEST(RdchList, ImpossibleCountsAndNameLengthsStopTheList) {
    std::vector<std::uint8_t> nameTooLong = RdchBytes({{std::string(kPL_RdchMaxNameBytes + 1, 'n'), 1}});
    std::vector<std::uint8_t> negativeLength = RdchBytes({{"abc", 1}});
    negativeLength[4] = 0xFF, negativeLength[5] = 0xFF, negativeLength[6] = 0xFF, negativeLength[7] = 0xFF;
    std::vector<std::uint8_t> hugeCount = RdchBytes({{"abc", 1}});
    hugeCount[0] = 0xFF, hugeCount[1] = 0xFF, hugeCount[2] = 0xFF, hugeCount[3] = 0x7F;
    std::vector<std::uint8_t> oneMoreThanHeld = RdchBytes({{"abc", 1}, {"def", 1}});
    oneMoreThanHeld[0] = 3;
    std::vector<std::uint8_t> cutName = RdchBytes({{"abcdef", 1}});
    cutName.resize(cutName.size() - 2);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"name of 1,280 bytes", nameTooLong}, {"negative name length", negativeLength},
        {"count of 2^31 - 1", hugeCount},     {"count one more than the records", oneMoreThanHeld},
        {"name cut short", cutName},
    };
    for (const auto& c : cases) {
        std::vector<PL_RdchEntry> entries{{"stale", 1}};
        std::string error;
        EXPECT_FALSE(PL_Rdch_Parse(c.bytes.data(), c.bytes.size(), entries, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}
