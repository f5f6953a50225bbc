/*
 * Appends errors to a list and keeps the latest text separately; formatted text is shortened
 * first.
 */
#include "base/error_list.h"

#include "base/text.h"

void PL_ErrorList::Add(std::int32_t code, std::string_view text) {
    m_lastText = std::string(text);
    m_entries.push_back({code, m_lastText});
}

void PL_ErrorList::AddFormatted(std::int32_t code, const std::string& text) { Add(code, PL_Utf8_Prefix(text, 1023)); }
