#include "pack/memory_text_file_loader.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

void CMemoryTextFileLoader::Bind(std::size_t length, const void* text) {
    m_lines.clear();
    const char* bytes = static_cast<const char*>(text);
    if (bytes == nullptr || length == 0) {
        m_lines.emplace_back();
        return;
    }
    std::size_t lineStart = 0;
    std::size_t at = 0;
    while (at < length) {
        if (!IsLineEnd(bytes[at])) {
            ++at;
            continue;
        }
        m_lines.emplace_back(bytes + lineStart, at - lineStart);
        ++at;
        if (at < length && IsLineEnd(bytes[at])) {
            ++at;
        }
        lineStart = at;
    }
    m_lines.emplace_back(bytes + lineStart, length - lineStart);
}

const std::string& CMemoryTextFileLoader::GetLineString(std::size_t index) const {
    static const std::string kEmpty;
    return index < m_lines.size() ? m_lines[index] : kEmpty;
}
