#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <vector>

#include "patch/config_values.h"

TEST(ConfigValueInt, ReadsLikeAtoiAndSaturates) {
    struct Case {
        std::string text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  \t\n-17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"3.9", 3},
        {"0x10", 0},  // decimal only: the digits stop at 'x'
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},  // blanks are allowed only before the sign
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999999999", INT_MIN},
        {"000000000000000000000000000000007", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_ConfigValue_Int(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ConfigValueHex32, ReadsAtMostEightCharactersWithThePrefixCounted) {
    struct Case {
        std::string text;
        std::uint32_t value;
    } cases[] = {
        {"DEADBEEF", 0xDEADBEEFu},
        {"deadbeef", 0xDEADBEEFu},
        {"1234567890", 0x12345678u},  // the ninth character is not read
        {"0x12345678", 0x123456u},    // "0x" takes two of the eight characters
        {"0XABCDEF99", 0xABCDEFu},
        {"   0001f", 0x1Fu},  // leading blanks do not count
        {"12zz", 0x12u},
        {"-1", 0xFFFFFFFFu},  // a sign is part of the conversion and counts too
        {"+0x1234567", 0x12345u},
        {"", 0},  // no hexadecimal digit: no self-update
        {"xyz", 0},
        {"0x", 0},
        {"-", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_ConfigValue_Hex32(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ConfigValuePortRange, SplitsAtTildes) {
    struct Case {
        std::string text;
        int first, last;
    } cases[] = {
        {"7000", 7000, 7000}, {"7000~7010", 7000, 7010}, {"7000~7010~7020", 7000, 7010},
        {"", 1, 2},  // an empty value changes nothing
        {"7000~", 7000, 0},   {"~7010", 0, 7010},        {"x~y", 0, 0},
    };
    for (const Case& c : cases) {
        int first = 1, last = 2;
        PL_ConfigValue_PortRange(c.text, first, last);
        EXPECT_EQ(first, c.first) << '"' << c.text << '"';
        EXPECT_EQ(last, c.last) << '"' << c.text << '"';
    }
}

TEST(ConfigValueIntList, ReplacesTheListUnlessTheTextIsEmpty) {
    struct Case {
        std::string text;
        std::vector<int> list;
    } cases[] = {
        {"20:40", {20, 40}}, {"5:", {5, 0}},       {":", {0, 0}},
        {"7", {7}},          {"1:x:3", {1, 0, 3}}, {"", {9, 9}},  // left as it was
    };
    for (const Case& c : cases) {
        std::vector<int> list{9, 9};
        PL_ConfigValue_IntList(c.text, list);
        EXPECT_EQ(list, c.list) << '"' << c.text << '"';
    }
}

TEST(ConfigValueText, Utf8KeepsTheWellFormedPrefixAndAnsiFollowsTheLocale) {
    EXPECT_EQ(PL_ConfigValue_Utf8Text("http://h/\xC3\xA9t\xC3\xA9"), "http://h/\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(PL_ConfigValue_Utf8Text("data\xFF/more"), "data");
    EXPECT_EQ(PL_ConfigValue_Utf8Text("cut\xE2\x82"), "cut");

    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    EXPECT_EQ(PL_ConfigValue_AnsiText("http://h/n\xC3\xA9ws\xFFrest"), "http://h/n\xC3\xA9ws");
    // The limit counts characters, not bytes.
    std::string longText;
    for (int i = 0; i < 1100; ++i) longText += "\xC3\xA9";
    const std::string cut = PL_ConfigValue_AnsiText(longText);
    EXPECT_EQ(cut.size(), 2 * kPL_ConfigAnsiTextMaxChars);
    EXPECT_EQ(PL_ConfigValue_AnsiText(std::string(1023, 'a')).size(), 1023u);
    std::setlocale(LC_ALL, saved.c_str());
}
