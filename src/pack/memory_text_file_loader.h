#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Splits a text in memory into lines. A line ends at LF or CR; a following LF or CR belongs to the same
// break, so CR LF, LF CR, LF LF and CR CR are each one break. The text after the last break is always the
// final line, even when empty.
//
// Line ends are found byte by byte. No byte of a multibyte character is ever LF or CR: not in UTF-8 (the
// program's text, and the texture lists), whose continuation bytes all have the high bit set, nor in the
// double-byte code pages, whose second bytes are 0x40 or above. So a character's second byte never ends a
// line, and a line end that follows a stray high-bit byte still ends its line.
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
