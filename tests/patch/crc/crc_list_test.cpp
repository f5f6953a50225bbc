// Reading CRC lists, and refusing list names that would leave the save folder.

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "base/message_list.h"
#include "patch/crc/crc_list.h"
#include "patch/crc/crc_name.h"

namespace {

PL_CrcEntry entry(std::string name, std::uint32_t crc, std::uint32_t size, std::uint32_t high, std::uint32_t low) {
    PL_CrcEntry e;
    e.name = std::move(name);
    e.crc = crc;
    e.size = size;
    e.lastWriteHigh = high;
    e.lastWriteLow = low;
    return e;
}

std::vector<PL_CrcEntry> parse(std::string_view document, PL_CrcListDamage* damage = nullptr) {
    std::vector<PL_CrcEntry> entries;
    PL_CrcList_Parse(document, entries, damage);
    return entries;
}

std::vector<std::string> names(const std::vector<PL_CrcEntry>& entries) {
    std::vector<std::string> out;
    for (const PL_CrcEntry& e : entries) out.push_back(e.name);
    return out;
}

class CrcList : public ::testing::Test {
protected:
    // Names without an encoding mark decode from the locale's character set; the C locale takes ASCII
    // only, which makes "decoded from the locale" observable.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

template <std::size_t N>
std::string withZeros(const char (&text)[N]) {
    return std::string(text, N - 1);
}

const std::string kE9 = "\xC3\xA9";  // "é" in UTF-8

struct NameCase {
    const char* what;
    std::string document;
    std::vector<std::string> names;
};

TEST_F(CrcList, ReadsEveryFieldOfALine) {
    const auto entries = parse("1a2B3c4D 1048576 30712345 2876543210 data/sound/click.wav\r\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], entry("data/sound/click.wav", 0x1a2b3c4d, 1048576, 30712345, 2876543210u));
    EXPECT_EQ(entries[0].LastWriteTime(), (std::uint64_t{30712345} << 32) | 2876543210u);
}

TEST_F(CrcList, KeepsTheLinesItCanReadAndSkipsTheRest) {
    const std::string longName(kPL_CrcNameMaxChars, 'n');
    const NameCase cases[] = {
        {"empty document", "", {}},
        {"only comments and blank lines", "# made by hand\r\n\r\n   \r\n", {}},
        {"byte order mark alone", "\xEF\xBB\xBF", {}},
        {"last line without a line end", "1 2 3 4 a\r\n5 6 7 8 b", {"a", "b"}},
        {"backslashes become slashes", "1 2 3 4 pack\\item.qpk\r\n", {"pack/item.qpk"}},
        {"any white space separates fields", "1\t2  3\v4 \t a\tignored rest\r\n", {"a"}},
        {"duplicates are kept in order", "1 2 3 4 b\r\n1 2 3 4 a\r\n1 2 3 4 b\r\n", {"b", "a", "b"}},
        {"a comment starts in the first column only", "  # 2 3 4 a\r\n", {}},
        {"one to eight hex digits", "0 2 3 4 a\r\nFFFFFFFF 2 3 4 b\r\n", {"a", "b"}},
        {"nine hex digits", "123456789 2 3 4 a\r\n", {}},
        {"not hexadecimal", "12g 2 3 4 a\r\n", {}},
        {"a 0x prefix is not a digit", "0x12 2 3 4 a\r\n", {}},
        {"decimal with letters", "1 2x 3 4 a\r\n", {}},
        {"signed decimal", "1 -2 3 4 a\r\n", {}},
        {"largest 32-bit decimal", "1 4294967295 4294967295 4294967295 a\r\n", {"a"}},
        {"decimal beyond 32 bits", "1 4294967296 3 4 a\r\n", {}},
        {"long run of leading zeros", "1 " + std::string(100, '0') + "7 3 4 a\r\n", {"a"}},
        {"four fields", "1 2 3 4\r\n", {}},
        {"a CR LF line never borrows from the next", "1 2 3 4\r\n5 6 7 8 b\r\n", {"b"}},
        {"a zero byte ends the line's text", withZeros("1 2 3 4 ab\0cd\r\n1 2 3\0 4 e\r\n"), {"ab"}},
        {"name of the longest length", "1 2 3 4 " + longName + "\r\n", {longName}},
        {"name one character too long", "1 2 3 4 " + longName + "x\r\n", {}},
        // With bare LF ends every line's text runs to the end, so a short line takes the fields it lacks
        // from the next one, and a blank line repeats the entry that follows it.
        {"bare LF lines", "1 2 3 4 a\n5 6 7 8 b\n", {"a", "b"}},
        {"bare LF short line borrows", "1 2 3 4\n5 6 7 8 b\n", {"5", "b"}},
        {"bare LF blank line", "\n1 2 3 4 a\n", {"a", "a"}},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(names(parse(c.document)), c.names) << c.what;
    }
}

TEST_F(CrcList, DecodesNamesFromUtf8OnlyWhenTheListSaysSo) {
    const std::string line = "1 2 3 4 caf" + kE9 + "\r\n";
    const std::string utf8Name = "caf" + kE9;
    const NameCase cases[] = {
        {"locale character set (C takes ASCII)", line, {}},
        {"byte order mark", "\xEF\xBB\xBF" + line, {utf8Name}},
        {"encoding comment utf-8", "# encoding: utf-8\r\n" + line, {utf8Name}},
        {"encoding comment utf8", "# encoding: utf8\r\n" + line, {utf8Name}},
        {"comment in capitals is an ordinary comment", "# ENCODING: UTF-8\r\n" + line, {}},
        {"comment with trailing blank", "# encoding: utf-8 \r\n" + line, {}},
        {"comment in a bare LF list is not recognised", "# encoding: utf-8\n" + line, {}},
        {"no way back to the locale", "# encoding: utf8\r\n# encoding: latin1\r\n" + line, {utf8Name}},
        {"comment applies to following lines only", line + "# encoding: utf-8\r\n" + line, {utf8Name}},
        // A name cut at its first bad byte would name another file.
        {"UTF-8 name that does not decode whole",
         "\xEF\xBB\xBF"
         "1 2 3 4 data\xFF/x\r\n1 2 3 4 ok\r\n",
         {"ok"}},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(names(parse(c.document)), c.names) << c.what;
    }
}

TEST_F(CrcList, TellsWhereTheDamageIs) {
    PL_CrcListDamage damage;
    parse("# comment\r\n\r\n1 2 3 4 a\r\nbroken line\r\n1 2 3\r\n", &damage);
    EXPECT_EQ(damage.lines, 2u);
    EXPECT_EQ(damage.firstLine, 4u);
    parse("\xEF\xBB\xBF"
          "1 2 3 4 a\r\n",
          &damage);
    EXPECT_EQ(damage.lines, 0u);
    EXPECT_EQ(damage.firstLine, 0u);
}

// A skipped line is a file that is never installed: a patch refuses the whole list, naming the first
// damaged line, whatever else the list holds.
TEST_F(CrcList, APatchRefusesADamagedListNamingItsFirstBadLine) {
    const std::string good = "# encoding: utf-8\r\n1 2 3 4 a\r\n";
    const struct {
        const char* what;
        std::string document;
        std::string line;  // "" when the list is accepted
    } cases[] = {
        {"a whole list", good + "5 6 7 8 b\r\n", ""},
        {"blank lines and comments are no damage", good + "\r\n   \r\n# note\r\n", ""},
        {"the last line without its line end", good + "5 6 7 8 b", ""},
        {"a negative size", good + "5 -6 7 8 b\r\n", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"a size beyond 32 bits", good + "5 4294967296 7 8 b\r\n", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"a time beyond 32 bits", good + "5 6 99999999999 8 b\r\n", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"a bad UTF-8 byte in a name", good + "5 6 7 8 b\xFF\r\n", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"a cut-off last line", good + "5 6 7", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"the first of several", "1 x 3 4 a\r\n5 6 7 8 b\r\n1 2\r\n", "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 1\n"},
        {"a name too long", good + "5 6 7 8 " + std::string(kPL_CrcNameMaxChars + 1, 'n') + "\r\n",
         "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE 3\n"},
        {"no entry at all", "# encoding: utf-8\r\n\r\n", "INVALID_CRC_TABLE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PL_CrcList list;
        PL_MessageList messages;
        EXPECT_EQ(PL_CrcList_Read(c.document, list, &messages), c.line.empty());
        EXPECT_EQ(messages.GetText(), c.line);
    }
}

// The compact form holds what the entries hold, and far less than a heap string per name.
TEST_F(CrcList, TheCompactListHoldsEveryFieldInLittleMemory) {
    std::string document = "# encoding: utf-8\r\n";
    for (int i = 0; i < 1000; ++i)
        document += "1a2b3c4d 1048576 30712345 2876543210 data/sound/effects/click" + std::to_string(i) + ".wav\r\n";
    document += "ffffffff 4294967295 1 2 caf" + kE9 + "\r\n";
    PL_CrcList list;
    ASSERT_TRUE(PL_CrcList_Read(document, list, nullptr));
    const std::vector<PL_CrcEntry> entries = parse(document);
    ASSERT_EQ(list.Size(), entries.size());
    for (std::size_t i = 0; i < list.Size(); ++i) ASSERT_EQ(list.Entry(i), entries[i]) << i;
    EXPECT_EQ(list.Name(1000), "caf" + kE9);
    EXPECT_EQ(list.FileSize(1000), 4294967295u);
    EXPECT_EQ(list.LastWriteTime(1000), (std::uint64_t{1} << 32) | 2);
    EXPECT_LT(list.MemoryBytes() / list.Size(), 64u);
}

TEST_F(CrcList, AppendsToWhatTheVectorHolds) {
    std::vector<PL_CrcEntry> entries{entry("old", 1, 2, 3, 4)};
    PL_CrcList_Parse("5 6 7 8 new\r\n", entries);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"old", "new"}));
}

// In a bare LF list every line's text runs to the end of the document; walking it again for every line
// would take hours on a few MiB.
TEST_F(CrcList, ParsesLongBareLfListsInLinearTime) {
    const auto start = std::chrono::steady_clock::now();
    // Sized so that a quadratic parser would take hours while a linear one takes well under a second,
    // even in a sanitizer build.
    std::string blanks(2 << 20, '\n');
    EXPECT_TRUE(parse(blanks).empty());
    std::string lines;
    for (int i = 0; i < 250000; ++i) lines += "1\n";
    EXPECT_EQ(parse(lines).size(), 250000u - 4);
    std::string spread;
    for (int i = 0; i < 2000; ++i) spread += "7" + std::string(100, '\n');
    EXPECT_EQ(parse(spread).size(), 1 + (2000u - 5) * 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CrcName, RefusesNamesThatLeaveTheSaveFolder) {
    const struct {
        const char* name;
        bool contained;
    } cases[] = {
        {"data/sound/click.wav", true},
        {"a..b/c", true},
        {"./data/x", true},
        {"../x", false},
        {"data/../../x", false},
        {"data/..", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"C:/Windows/x", false},
        {"data\\..\\..\\x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PL_CrcName_IsContained(c.name), c.contained) << c.name;
    }
}

TEST(CrcName, ReportsEachRefusedNameOfAList) {
    std::setlocale(LC_ALL, "C");
    std::vector<PL_CrcEntry> entries;
    PL_CrcList_Parse("1 2 3 4 ok\r\n1 2 3 4 ..\\..\\evil\r\n1 2 3 4 /etc/passwd\r\n", entries);
    ASSERT_EQ(entries.size(), 3u);
    PL_MessageList messages;
    EXPECT_FALSE(PL_CrcList_CheckNames(entries, &messages));
    const std::string text = messages.GetText();
    EXPECT_NE(text.find("CRC_NAME_OUTSIDE_FOLDER ../../evil\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CRC_NAME_OUTSIDE_FOLDER /etc/passwd\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ok"), std::string::npos) << text;

    entries.erase(entries.begin() + 1, entries.end());
    PL_MessageList clean;
    EXPECT_TRUE(PL_CrcList_CheckNames(entries, &clean));
    EXPECT_FALSE(clean.HasErrors());
    EXPECT_TRUE(PL_CrcList_CheckNames(entries, nullptr));
}

}  // namespace

// Two lines for one file would race for its partial object and its temporary file; names compare as
// this file system does, letter case included.
TEST(CrcName, RefusesAListThatNamesOneFileTwice) {
    const struct {
        std::vector<std::string> names;
        std::string line;  // "" when accepted
    } cases[] = {
        {{"a.txt", "b.txt", "a.txt"}, "CRC_NAME_TWICE a.txt\n"},
        {{"data/x", "data//x"}, "CRC_NAME_TWICE data//x\n"},
        {{"./data/x", "data/./x/"}, "CRC_NAME_TWICE data/./x/\n"},
        {{"Data/x", "data/x", "DATA/X"}, ""},
        {{"data/x", "data/x.bak", "data/xx"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<PL_CrcEntry> entries;
        for (const std::string& name : c.names) entries.push_back(entry(name, 1, 2, 3, 4));
        PL_MessageList messages;
        EXPECT_EQ(PL_CrcList_CheckNames(entries, &messages), c.line.empty()) << c.names[0];
        EXPECT_EQ(messages.GetText(), c.line);
    }
}
