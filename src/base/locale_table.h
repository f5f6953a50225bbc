#pragma once
// The process-wide string table: every text a user can see is looked up here by key. A key the table
// does not hold shows as the key's own text, so a missing translation never stops the program.
// Written only during start-up (before any worker exists), read by every thread afterwards.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/format.h"

class PL_TStringTable;

class PL_LocaleTable {
public:
    // The table, created empty on first use.
    static PL_LocaleTable& Instance();
    // Deletes the table; the next use creates a new empty one.
    static void Destroy();

    // The key's text, or the key itself when absent.
    static std::string Get(std::string_view key);
    // The key's text used as a format for the values (type-checked, see base/format.h). When the table
    // lacks the key the result is the key followed by each value, separated by spaces, so a message
    // never loses the host, code or path it carries.
    template <typename... Args>
    static std::string Format(std::string_view key, const Args&... args) {
        const std::array<PL_FormatArg, sizeof...(Args)> list{PL_FormatArg(args)...};
        return FormatArgs(key, list);
    }
    static std::string FormatArgs(std::string_view key, std::span<const PL_FormatArg> args);
    // Replaces the key's text or inserts it.
    static void Set(std::string_view key, std::string_view text);
    // Inserts unless the key (its hash) is present: the first text loaded for a key wins.
    static bool Insert(std::string_view key, std::string_view text);
    static bool Contains(std::string_view key);

    ~PL_LocaleTable();

private:
    PL_LocaleTable();
    PL_TStringTable* m_table;
};
