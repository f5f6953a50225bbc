#pragma once
// The CRC list document ("crclist"): one file per line, read from bytes that come from a server.
//
//   [UTF-8 byte order mark]
//   # encoding: utf-8                      <- optional; names below decode as UTF-8
//   1a2b3c4d 1048576 30712345 2876543210 data/sound/click.wav
//   crc(hex) size  time-high  time-low   name
//
// Lines end with CR LF. A line's text runs to the next CR LF (or the end) and the next line starts
// behind the next LF, so a document with bare LF ends still yields its lines, but its encoding comment
// is not recognised and a line short of fields takes them from the text after it.
//
// Fields are separated by any white space: the CRC as one to eight hexadecimal digits, then the size
// and the two halves of the last-write time as unsigned decimals that fit 32 bits, then the name up to
// the next white space (so names hold no blanks). In the name a backslash becomes "/". Names decode
// from UTF-8 after a byte order mark or an encoding comment ("# encoding: utf-8" or "# encoding: utf8",
// exactly), otherwise from the locale's character set.
//
// A line that is neither blank nor a comment must yield an entry: a line with fewer than five fields, a
// field that is not a number of its kind (a sign, a value beyond 32 bits), a name that does not decode
// whole (a cut name would name another file) or a name longer than kPL_CrcNameMaxChars characters
// damages the list. The parser keeps the lines it can read and tells where the damage is; a patch
// refuses a damaged list as a whole (PL_CrcList_Read), since a skipped line is a file never installed.
// Lines are counted from 1 by the LF rule (a byte order mark is no line). Duplicates are kept, in file
// order.
//
// The parser checks the format only; whether a name stays inside the save folder, and whether a name
// is listed twice, is a separate check (crc_name.h) so that a refused name can be reported with its own
// line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/crc/crc_entry.h"

class PL_MessageList;

// A parsed list held compactly: the names in one block of text, the numbers in small fixed records, so
// that a list of 100,000 files costs a few MiB rather than a heap string per file.
class PL_CrcList {
public:
    std::size_t Size() const { return m_records.size(); }
    bool Empty() const { return m_records.empty(); }
    std::string_view Name(std::size_t i) const {
        return std::string_view(m_names).substr(m_records[i].nameOffset, m_records[i].nameLength);
    }
    std::uint32_t Crc(std::size_t i) const { return m_records[i].crc; }
    std::uint32_t FileSize(std::size_t i) const { return m_records[i].size; }
    std::uint64_t LastWriteTime(std::size_t i) const {
        return (std::uint64_t{m_records[i].lastWriteHigh} << 32) | m_records[i].lastWriteLow;
    }
    // The line as a stand-alone entry.
    PL_CrcEntry Entry(std::size_t i) const;

    // name: as PL_CrcEntry::name (at most kPL_CrcNameMaxChars characters).
    void Add(const PL_CrcEntry& entry);
    // Gives back what growing left unused.
    void ShrinkToFit();
    // Bytes the list holds on the heap.
    std::size_t MemoryBytes() const;

private:
    struct Record {
        std::uint32_t crc;
        std::uint32_t size;
        std::uint32_t lastWriteHigh;
        std::uint32_t lastWriteLow;
        std::uint32_t nameOffset;
        std::uint16_t nameLength;  // bytes; 511 characters of at most 4 bytes fit
    };
    std::vector<Record> m_records;
    std::string m_names;
};

// Where a list is damaged.
struct PL_CrcListDamage {
    std::size_t lines = 0;      // lines that were neither blank nor a comment but yielded no entry
    std::size_t firstLine = 0;  // the number of the first of them; 0 for none
};

// Appends the entries of document. Always succeeds; *damage (optional) tells which lines yielded none.
void PL_CrcList_Parse(std::string_view document, PL_CrcList& list, PL_CrcListDamage* damage = nullptr);
void PL_CrcList_Parse(std::string_view document, std::vector<PL_CrcEntry>& entries, PL_CrcListDamage* damage = nullptr);

// Reads a list for a patch: false, with one level-2 line in messages (optional), for a damaged list
// (CRC_LIST_DAMAGED_AT with the text of INVALID_CRC_TABLE and the first damaged line's number) and for a
// list without entries (INVALID_CRC_TABLE).
bool PL_CrcList_Read(std::string_view document, PL_CrcList& list, PL_MessageList* messages);
