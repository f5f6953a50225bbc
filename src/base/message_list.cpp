/*
 * Collects report lines in order and joins those above the note level into one text. Formatted
 * messages are cut and then passed to AddLine, which stores the line end as a separate entry with
 * the same level, so one line makes two entries.
 */
#include "base/message_list.h"

#include <system_error>

#include "base/text.h"

void PL_MessageList::Add(int level, std::string_view text) { m_entries.push_back({std::string(text), level}); }

void PL_MessageList::AddLine(std::string_view text, int level) {
    Add(level, text);
    Add(level, kLineEnd);
}

void PL_MessageList::AddFormatted(int level, std::string text) {
    AddLine(PL_Utf8_Prefix(text, kFormatBufferChars), level);
}

void PL_MessageList::Clear() {
    m_entries.clear();
    m_joined.clear();
}

const std::string& PL_MessageList::GetText() {
    // Rebuilt from the entries on each call, so a reference returned earlier shows the new text
    // too.
    m_joined.clear();
    for (const Entry& e : m_entries) {
        if (e.level > kPL_MessageNote) {
            m_joined += e.text;
        }
    }
    return m_joined;
}

bool PL_MessageList::HasErrors() const {
    for (const Entry& e : m_entries) {
        if (e.level > kPL_MessageNote) return true;
    }
    return false;
}

std::string PL_ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

void PL_MessageLines_CannotCreate(PL_MessageList* list, const std::string& path, int error) {
    if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_CREATE_FILE", path, PL_ErrorText(error));
}
