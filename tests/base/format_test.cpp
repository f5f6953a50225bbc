#include <gtest/gtest.h>

#include <climits>

#include "base/format.h"

TEST(Format, MatchingConversionsFormatLikePrintf) {
    EXPECT_EQ(PL_Format("%s=%d", "key", 42), "key=42");
    EXPECT_EQ(PL_Format("[%5d|%-4d|%03d]", 7, 8, 9), "[    7|8   |009]");
    EXPECT_EQ(PL_Format("%ld %lu %u", 123456789012L, 5ul, 7u), "123456789012 5 7");
    EXPECT_EQ(PL_Format("%x %X %o", 255, 255u, 8), "ff FF 10");
    EXPECT_EQ(PL_Format("%x", -1), "ffffffff");  // the argument's own width, as printf gives it
    EXPECT_EQ(PL_Format("%.2f %e", 2.5, 1000.0), "2.50 1.000000e+03");
    EXPECT_EQ(PL_Format("%c%c", 'O', 0x20AC), "O\xE2\x82\xAC");
    EXPECT_EQ(PL_Format("100%% %s", std::string("done")), "100% done");
    EXPECT_EQ(PL_Format("%ls and %S", "wide", "upper"), "wide and upper");
}

TEST(Format, TextWidthAndPrecisionCountCharacters) {
    // "é" is two bytes; precision and width count it once and never split it.
    EXPECT_EQ(PL_Format("[%.2s]", "\xC3\xA9t\xC3\xA9"), "[\xC3\xA9t]");
    EXPECT_EQ(PL_Format("[%4s|%-4s]", "\xC3\xA9", "ab"), "[   \xC3\xA9|ab  ]");
}

TEST(Format, HostileFormatsAreWrittenLiterally) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    } cases[] = {
        {"number for %s", PL_Format("open %s failed", 5), "open %s failed"},
        {"text for %d", PL_Format("code=%d", "x"), "code=%d"},
        {"float for %d", PL_Format("%d", 1.5), "%d"},
        {"integer for %f", PL_Format("%f", 3), "%f"},
        {"%n never writes", PL_Format("a%nb", 1), "a%nb"},
        {"%p is not formatted", PL_Format("%p", 1), "%p"},
        {"missing arguments", PL_Format("%s and %s", "one"), "one and %s"},
        {"extra arguments ignored", PL_Format("%d", 1, 2, "three"), "1"},
        {"unknown conversion", PL_Format("%y %d", 4), "%y 4"},
        {"star width", PL_Format("%*d", 5, 6), "%*d"},
        {"huge width", PL_Format("%999999999d", 1), "%999999999d"},
        {"trailing percent", PL_Format("50%", 1), "50%"},
        {"no arguments at all", PL_Format("%s%d%c"), "%s%d%c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

TEST(Format, MismatchConsumesItsArgumentSoLaterOnesStayAligned) {
    EXPECT_EQ(PL_Format("%d %s %d", "a", "b", 3), "%d b 3");
}
