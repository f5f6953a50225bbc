#include <gtest/gtest.h>

#include "launch/clipboard_block.h"
#include "recording_clipboard.h"

using namespace std::string_literals;

TEST(ClipboardBlock, BytesAreTheCountThenEachEntrysLengthAndText) {
    PL_ClipboardBlock block;
    EXPECT_EQ(block.Bytes(), "\0\0\0\0"s);
    block.SetValue("SEC_KEY", "abc");
    EXPECT_EQ(block.Bytes(), "\x01\0\0\0\x0b\0SEC_KEY=abc"s);
    block.SetValue("SEC_TIME", "1700000000");
    const std::string two = "\x02\0\0\0\x0b\0SEC_KEY=abc\x13\0SEC_TIME=1700000000"s;
    EXPECT_EQ(block.Bytes(), two);
    EXPECT_EQ(block.Bytes().size(), 4u + (11 + 2) + (19 + 2));

    // A length above 255 takes both bytes, low byte first.
    PL_ClipboardBlock wide;
    wide.SetValue("K", std::string(298, 'v'));
    EXPECT_EQ(wide.Bytes().substr(0, 6), "\x01\0\0\0\x2c\x01"s);

    RecordingClipboard clipboard;
    EXPECT_TRUE(block.Publish(clipboard, "QXNV_VOLUME1"));
    EXPECT_EQ(clipboard.format, "QXNV_VOLUME1");
    EXPECT_EQ(clipboard.bytes, two);
    clipboard.accept = false;
    EXPECT_FALSE(block.Publish(clipboard, "QXNV_VOLUME1"));
}

TEST(ClipboardBlock, SettingANameAgainKeepsOnlyItsLastValue) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> calls;
        std::vector<std::string> entries;
    } cases[] = {
        {"same name twice", {{"A", "1"}, {"B", "2"}, {"A", "3"}}, {"B=2", "A=3"}},
        {"letter case ignored", {{"sec_key", "1"}, {"SEC_KEY", "2"}}, {"SEC_KEY=2"}},
        {"empty value removes", {{"A", "1"}, {"B", "2"}, {"A", ""}}, {"B=2"}},
        {"empty value alone adds nothing", {{"A", ""}}, {}},
        {"a longer name is another name", {{"SEC_KEYX", "1"}, {"SEC_KEY", "2"}}, {"SEC_KEYX=1", "SEC_KEY=2"}},
        {"a shorter name is another name", {{"SEC", "1"}, {"SEC_KEY", "2"}, {"SEC", "3"}}, {"SEC_KEY=2", "SEC=3"}},
        {"a value with = stays whole", {{"A", "x=y"}, {"A", "z"}}, {"A=z"}},
    };
    for (const auto& c : cases) {
        PL_ClipboardBlock block;
        for (const auto& [name, value] : c.calls) EXPECT_TRUE(block.SetValue(name, value)) << c.name;
        EXPECT_EQ(block.Entries(), c.entries) << c.name;
    }
}

TEST(ClipboardBlock, AnEntryTooLongForItsLengthFieldIsRefused) {
    PL_ClipboardBlock block;
    block.SetValue("A", "1");
    EXPECT_TRUE(block.SetValue("B", std::string(PL_ClipboardBlock::kMaxEntryBytes - 2, 'x')));
    EXPECT_FALSE(block.SetValue("A", std::string(PL_ClipboardBlock::kMaxEntryBytes - 1, 'x')));
    ASSERT_EQ(block.Entries().size(), 2u);
    EXPECT_EQ(block.Entries()[0], "A=1");  // unchanged
}
