#pragma once
// Collects {code, text} entries from operations that carry on after a failure (folder removal).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

class PL_ErrorList {
public:
    struct Entry {
        std::int32_t code;
        std::string text;
    };

    void Add(std::int32_t code, std::string_view text);
    // Formats into at most 1,024 characters first.
    template <typename... Args>
    void AddFormat(std::int32_t code, std::string_view format, const Args&... args) {
        AddFormatted(code, PL_Format(format, args...));
    }

    const std::vector<Entry>& Entries() const { return m_entries; }
    const std::string& LastText() const { return m_lastText; }

private:
    void AddFormatted(std::int32_t code, const std::string& text);

    std::vector<Entry> m_entries;
    std::string m_lastText;
};
