#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "base/environment.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/string_table.h"

TEST(HashKey, KnownValues) {
    EXPECT_EQ(PL_HashKey(u"abc"), 0x60616263u);
    EXPECT_EQ(PL_HashKey(u"abcd"), 0x04626487u);  // passes through the modulo
    EXPECT_EQ(PL_HashKey(u""), 0u);
    EXPECT_EQ(PL_HashKey("abcd"), 0x04626487u);  // UTF-8 keys hash over their UTF-16 units
    EXPECT_EQ(PL_HashKey("\xE2\x82\xAC"), PL_HashKey(u"\u20AC"));
    EXPECT_NE(PL_HashKey("Key"), PL_HashKey("key"));
}

TEST(TypedReaders, IntFloatAndBool) {
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {{"0x1F", 31},
                {"0X1f", 31},
                {"12abc", 12},
                {"abc", 0},
                {"", 0},
                {"-42", -42},
                {"+7", 7},
                {"2147483647", INT_MAX},
                {"99999999999", INT_MAX},
                {"-99999999999", INT_MIN},
                {"-2147483648", INT_MIN},
                {"0xFFFFFFFFFF", INT_MAX}};
    for (const IntCase& c : ints) {
        EXPECT_EQ(PL_Text_ReadInt(c.text), c.value) << c.text;
    }
    struct FloatCase {
        const char* text;
        float value;
    } floats[] = {{"-2.5", -2.5f}, {".5", 0.5f},    {"15e-1", 1.5f},       {"x1", 0.0f},
                  {"3", 3.0f},     {"2E2", 200.0f}, {"1e999999999", 0.0f}, {"+.25x", 0.25f}};
    for (const FloatCase& c : floats) {
        EXPECT_FLOAT_EQ(PL_Text_ReadFloat(c.text), c.value) << c.text;
    }
    for (const char* t : {"", "0", "false", "FALSE", "FaLsE"}) EXPECT_FALSE(PL_Text_ReadBool(t)) << t;
    for (const char* t : {"no", "00", "1", "true", " "}) EXPECT_TRUE(PL_Text_ReadBool(t)) << t;
}

TEST(TypedReaders, FloatExponentsBeyondTheFloatRangeGiveZeroOrInfinityNeverNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"0e39", 0.0f},
        {"0e400", 0.0f},
        {"0.0e-50", 0.0f},
        {"0e429496728", 0.0f},
        {"1e39", inf},
        {"-1e39", -inf},
        {"5e400", inf},
        {"1e-50", 0.0f},
        {"0.001e40", 1e37f},
        {"100e-40", 1e-38f},
        {"1e-39", 1e-39f},
        {"3.4e38", 3.4e38f},
        {"1000000000000000000000000000000000000000000e-400", 0.0f},  // the digits alone overflow a float
    };
    for (const Case& c : cases) {
        const float read = PL_Text_ReadFloat(c.text);
        EXPECT_FALSE(std::isnan(read)) << c.text;
        EXPECT_FLOAT_EQ(read, c.value) << c.text;
    }
    const float negativeZero = PL_Text_ReadFloat("-0e39");
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(TStringTable, GettersUseStoredTextOrDefault) {
    PL_TStringTable table;
    table.Set("port", "0x50");
    table.Set("rate", "1.5");
    table.Set("on", "FALSE");
    PL_StringKey port("port");
    EXPECT_EQ(table.GetInt(port, 1), 80);
    EXPECT_NE(port.hash, 0u);  // cached on first use
    EXPECT_FLOAT_EQ(table.GetFloat("rate", 0), 1.5f);
    EXPECT_FALSE(table.GetBool("on", true));
    EXPECT_EQ(table.GetString("missing", "dflt"), "dflt");
    EXPECT_EQ(table.GetInt("missing", 9), 9);
    EXPECT_FALSE(table.Insert("port", "1"));
    EXPECT_EQ(table.GetString("port", ""), "0x50");
}

TEST(Environment, IsTheSingleInstanceWhileItLivesAndAnswersDefaults) {
    EXPECT_EQ(PL_Environment::Instance(), nullptr);
    {
        PL_Environment env;
        EXPECT_EQ(PL_Environment::Instance(), &env);
        env.Set("x", "5");
        EXPECT_EQ(env.GetInt("x", 3), 0);
        EXPECT_EQ(env.GetString("x", "d"), "d");
        EXPECT_FALSE(env.GetBool("x", true));
        EXPECT_EQ(env.GetFloat("x", 2.0f), 0.0f);
        EXPECT_GE(env.AllocationGranularity(), 4096u);
        env.SetAllocationGranularity(65536);
        EXPECT_EQ(PL_Environment::CurrentAllocationGranularity(), 65536u);
    }
    EXPECT_EQ(PL_Environment::Instance(), nullptr);
}

TEST(LocaleTable, LookupSetInsertAndDestroy) {
    PL_LocaleTable::Destroy();
    EXPECT_EQ(PL_LocaleTable::Get("RUN_NEW_PATCHER"), "RUN_NEW_PATCHER");
    EXPECT_TRUE(PL_LocaleTable::Insert("NOTICE", "Error"));
    EXPECT_FALSE(PL_LocaleTable::Insert("NOTICE", "Second"));
    EXPECT_EQ(PL_LocaleTable::Get("NOTICE"), "Error");
    PL_LocaleTable::Set("NOTICE", "Fehler");
    EXPECT_EQ(PL_LocaleTable::Get("NOTICE"), "Fehler");
    PL_LocaleTable::Destroy();
    EXPECT_EQ(PL_LocaleTable::Get("NOTICE"), "NOTICE");
    // Many keys: the table grows and keeps them all.
    for (int i = 0; i < 500; ++i) PL_LocaleTable::Set("K" + std::to_string(i), std::to_string(i));
    for (int i = 0; i < 500; ++i) EXPECT_EQ(PL_LocaleTable::Get("K" + std::to_string(i)), std::to_string(i));
    PL_LocaleTable::Destroy();
}

TEST(LocaleTable, AMissingKeyShowsTheKeyFollowedByEveryValue) {
    PL_LocaleTable::Destroy();
    PL_LocaleTable::Set("HTTP_QUERY_STATUS_NOT_OK", "Cannot download %s (code %d, status %d)");
    const std::string path = "/game/data.lz";
    struct Case {
        std::string shown, expected;
    } cases[] = {
        {PL_LocaleTable::Format("HTTP_QUERY_STATUS_NOT_OK", path, 0, 404),
         "Cannot download /game/data.lz (code 0, status 404)"},
        {PL_LocaleTable::Format("INTERNET_READ_FILE_ERROR", path, -7, std::uint32_t{10}, std::uint64_t{4294967295u}),
         "INTERNET_READ_FILE_ERROR /game/data.lz -7 10 4294967295"},
        {PL_LocaleTable::Format("SPEED", 1.5, "KiB/s"), "SPEED 1.5 KiB/s"},
        {PL_LocaleTable::Format("RUN_PATH_EMPTY"), "RUN_PATH_EMPTY"},
        {PL_LocaleTable::Format("CONFIG_PATH", "%s %n"), "CONFIG_PATH %s %n"},  // values are never formats
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);

    PL_MessageList list;
    list.AddKeyFormat(2, "INTERNET_CONNECT_ERROR", "patch.example.com", 7);
    EXPECT_EQ(list.GetText(), "INTERNET_CONNECT_ERROR patch.example.com 7\n");
    PL_LocaleTable::Destroy();
}
