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
// A line that yields no entry is skipped without a message: an empty line, a comment (first character
// "#"), a line with fewer than five fields or a field that is not a number of its kind, a name that does
// not decode whole (a cut name would name another file) and a name longer than kPL_CrcNameMaxChars
// characters. Duplicates are kept, in file order.
//
// The parser checks the format only; whether a name stays inside the save folder is a separate check
// (crc_name.h) so that a refused name can be reported with its own line.

#include <cstddef>
#include <string_view>
#include <vector>

#include "patch/crc/crc_entry.h"

// Appends the entries of document to entries. Always succeeds; an empty or unreadable list yields no
// entry, which the caller reports. *skippedLines (optional) counts lines that were neither blank nor a
// comment but yielded no entry.
void PL_CrcList_Parse(std::string_view document, std::vector<PL_CrcEntry>& entries,
                      std::size_t* skippedLines = nullptr);
