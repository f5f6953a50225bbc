#pragma once
// The process-wide string table: every text a user can see is looked up here by key. A key the table
// does not hold shows as the key's own text, so a missing translation never stops the program.
// Written only during start-up (before any worker exists), read by every thread afterwards.

#include <string>
#include <string_view>

class PL_TStringTable;

class PL_LocaleTable {
public:
    // The table, created empty on first use.
    static PL_LocaleTable& Instance();
    // Deletes the table; the next use creates a new empty one.
    static void Destroy();

    // The key's text, or the key itself when absent.
    static std::string Get(std::string_view key);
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
