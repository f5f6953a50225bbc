#pragma once
// The ordered list of (text, level) lines through which loaders, fetchers and patchers report.
// Level 0 marks progress lines, level 2 errors; only lines above level 1 reach the user.

#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/locale_table.h"

// Message levels by name.
constexpr int kPL_MessageProgress = 0;
constexpr int kPL_MessageNote = 1;
constexpr int kPL_MessageError = 2;

class PL_MessageList {
public:
    struct Entry {
        std::string text;
        int level;
    };

    // Formatted lines are cut at this many characters before the line end is added.
    static constexpr size_t kFormatBufferChars = 1023;
    static constexpr std::string_view kLineEnd = "\n";

    void Add(int level, std::string_view text);
    // Appends the text, then a line end, both with the level.
    void AddLine(std::string_view text, int level);
    // Formats through the type-checked formatter (the format usually comes from the string table).
    template <typename... Args>
    void AddFormat(int level, std::string_view format, const Args&... args) {
        AddFormatted(level, PL_Format(format, args...));
    }
    // Formats the values with the string table's text for the key (PL_LocaleTable::Format).
    template <typename... Args>
    void AddKeyFormat(int level, std::string_view key, const Args&... args) {
        AddFormatted(level, PL_LocaleTable::Format(key, args...));
    }
    void Clear();
    // The texts of all lines above level 1, concatenated in order; valid until the next change.
    const std::string& GetText();

    const std::vector<Entry>& Entries() const { return m_entries; }
    bool HasErrors() const;

private:
    void AddFormatted(int level, std::string text);

    std::vector<Entry> m_entries;
    std::string m_joined;
};

// The system's text for an errno value ("No space left on device").
std::string PL_ErrorText(int error);
// The line for a file that cannot be created: FAILED_CREATE_FILE with the path and the error's text,
// so the player can tell a read-only folder from a full disk. Nothing without a list.
void PL_MessageLines_CannotCreate(PL_MessageList* list, const std::string& path, int error);
