#include <gtest/gtest.h>

#include <clocale>

#include "base/text.h"

TEST(Utf8ToUtf16, DecodesLegalAndStopsAtTheFirstBadSequence) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"four bytes become a pair", "x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
        {"stray continuation byte", "ab\x80z", u"ab"},
        {"overlong form", "a\xC0\x80z", u"a"},
        {"truncated at the end", "ok\xE2\x82", u"ok"},
        {"five-byte form", "a\xF8\x88\x80\x80\x80z", u"a"},
        {"encoded surrogate", "a\xED\xA0\x80z", u"a"},
        {"above U+10FFFF", "a\xF4\x90\x80\x80z", u"a"},
        {"embedded zero is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_Utf8ToUtf16(c.in), c.out) << c.name;
    }
}

TEST(Utf16ToUtf8, EncodesPairsAndRespectsTheBuffer) {
    EXPECT_EQ(PL_Utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A high surrogate at the very end ends the text; unpaired ones elsewhere become U+FFFD.
    EXPECT_EQ(PL_Utf16ToUtf8(std::u16string(u"ab\xD800", 3)), "ab");
    EXPECT_EQ(PL_Utf16ToUtf8(std::u16string(u"a\xDC00z", 3)), "a\xEF\xBF\xBDz");

    const char16_t* text = u"\u20AC\u20ACx";
    EXPECT_EQ(PL_Utf16ToUtf8(text, -1, nullptr, 0), 7u);
    char buffer[6];
    // Only one euro sign (3 bytes) fits together with the terminator in 6 bytes.
    EXPECT_EQ(PL_Utf16ToUtf8(text, -1, buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "\xE2\x82\xAC");
    char exact[8];
    EXPECT_EQ(PL_Utf16ToUtf8(text, -1, exact, sizeof exact), 7u);
    EXPECT_STREQ(exact, "\xE2\x82\xAC\xE2\x82\xAC"
                        "x");
}

TEST(Utf8, SanitizeKeepsTheWellFormedPrefix) {
    EXPECT_EQ(PL_Utf8_Sanitize("gr\xC3\xBC\xC3\x9F\xFFrest"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(PL_Utf8_Length("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(PL_Utf8_Prefix("\xC3\xA9t\xC3\xA9", 1), "\xC3\xA9");
}

TEST(AnsiConversion, FollowsTheLocaleCharacterSet) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
    EXPECT_EQ(PL_AnsiToWide("a\xC3\xA9"), L"a\u00E9");
    EXPECT_EQ(PL_WideToAnsi(L"a\u00E9"), "a\xC3\xA9");
    EXPECT_EQ(PL_AnsiToUtf8("ok\xC3\xA9\xFFzz"), "ok\xC3\xA9");  // stops at the rejected byte
    ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
    EXPECT_EQ(PL_AnsiToUtf8("plain"), "plain");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(StrSplit, CutsAtEveryDelimiter) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}}, {"a,b,", ",", {"a", "b", ""}},
        {",a", ",", {"", "a"}},          {"", ",", {}},
        {"one", ",", {"one"}},           {"1<>2<><>3", "<>", {"1", "2", "", "3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out{"kept"};
        PL_Str_Split(c.text, c.delimiter, out);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}
