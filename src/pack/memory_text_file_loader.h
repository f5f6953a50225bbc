#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Splits a text in memory into lines. A line ends at LF or CR; a following LF or CR belongs to the same
// break, so CR LF, LF CR, LF LF and CR CR are each one break. A byte with its high bit set starts a
// double-byte character whose second byte never ends a line. The text after the last break is always the
// final line, even when empty.
class CMemoryTextFileLoader {
public:
    CMemoryTextFileLoader() { m_lines.reserve(128); }
    virtual ~CMemoryTextFileLoader() = default;

    void Bind(std::size_t length, const void* text);
    std::size_t GetLineCount() const { return m_lines.size(); }
    // An index past the last line yields an empty text.
    const std::string& GetLineString(std::size_t index) const;

private:
    std::vector<std::string> m_lines;
};
