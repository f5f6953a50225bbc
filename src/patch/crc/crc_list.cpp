#include "patch/crc/crc_list.h"

#include <cstdint>
#include <string>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/text.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf8Comments[] = {"# encoding: utf-8", "# encoding: utf8"};
constexpr std::size_t kNumberFields = 4;

// The white space of the C locale, as a scan format's blank matches it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A token ends at white space, at the end of the line's text and at a zero byte (the text of a line
// was a C string).
bool endsToken(char c) { return isBlank(c) || c == '\0'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A run of white space already walked: [start, end) are blanks, end is not. In a document with bare LF
// ends every line's text runs to the end of the document, so the lines inside one long blank run would
// each walk it again; remembering the run per field keeps the whole parse linear.
struct BlankRun {
    std::size_t start = 1;
    std::size_t end = 0;
};

class LineScanner {
public:
    explicit LineScanner(std::string_view document) : m_doc(document) {}

    // Reads the five fields of the line whose text is [start, textEnd). False when any is missing or
    // malformed; *sawText tells whether the line held anything but blanks.
    bool Scan(std::size_t start, std::size_t textEnd, PL_CrcEntry& entry, std::string& rawName, bool* sawText) {
        m_end = textEnd;
        std::size_t pos = SkipBlanks(start, 0);
        *sawText = pos < m_end && m_doc[pos] != '\0';
        std::uint32_t numbers[kNumberFields] = {};
        for (std::size_t field = 0; field < kNumberFields; ++field) {
            if (field > 0) pos = SkipBlanks(pos, field);
            const bool ok = field == 0 ? ReadHex(pos, &numbers[0]) : ReadDecimal(pos, &numbers[field]);
            if (!ok) return false;
        }
        pos = SkipBlanks(pos, kNumberFields);
        const std::size_t nameStart = pos;
        while (pos < m_end && !endsToken(m_doc[pos])) ++pos;
        if (pos == nameStart) return false;
        entry.crc = numbers[0];
        entry.size = numbers[1];
        entry.lastWriteHigh = numbers[2];
        entry.lastWriteLow = numbers[3];
        rawName.assign(m_doc.substr(nameStart, pos - nameStart));
        return true;
    }

private:
    std::size_t SkipBlanks(std::size_t pos, std::size_t field) {
        BlankRun& run = m_runs[field];
        std::size_t end;
        if (pos >= run.start && pos <= run.end) {
            end = run.end;
        } else {
            end = pos;
            while (end < m_doc.size() && isBlank(m_doc[end])) ++end;
            run = {pos, end};
        }
        return end < m_end ? end : m_end;
    }

    // One to eight hexadecimal digits ending the token.
    bool ReadHex(std::size_t& pos, std::uint32_t* value) {
        std::uint32_t v = 0;
        std::size_t digits = 0;
        for (; pos < m_end && !endsToken(m_doc[pos]); ++pos, ++digits) {
            const int d = hexValue(m_doc[pos]);
            if (d < 0 || digits == 8) return false;
            v = (v << 4) | static_cast<std::uint32_t>(d);
        }
        *value = v;
        return digits > 0;
    }

    // Decimal digits ending the token, whose value fits 32 bits.
    bool ReadDecimal(std::size_t& pos, std::uint32_t* value) {
        std::uint64_t v = 0;
        std::size_t digits = 0;
        for (; pos < m_end && !endsToken(m_doc[pos]); ++pos, ++digits) {
            const char c = m_doc[pos];
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            if (v > UINT32_MAX) return false;
        }
        *value = static_cast<std::uint32_t>(v);
        return digits > 0;
    }

    std::string_view m_doc;
    std::size_t m_end = 0;
    BlankRun m_runs[kNumberFields + 1];
};

// The name as the program holds it: "/" separators, UTF-8. Empty when it does not decode whole or is
// too long.
std::string decodeName(std::string raw, bool utf8) {
    for (char& c : raw) {
        if (c == '\\') c = '/';
    }
    std::string name;
    if (utf8) {
        if (PL_Utf8_Sanitize(raw).size() != raw.size()) return {};
        name = std::move(raw);
    } else {
        name = PL_AnsiToUtf8(raw);
        if (PL_Utf8ToAnsi(name) != raw) return {};
    }
    if (PL_Utf8_Length(name) > kPL_CrcNameMaxChars) return {};
    return name;
}

bool isUtf8Comment(std::string_view text) {
    for (std::string_view comment : kUtf8Comments) {
        if (text == comment) return true;
    }
    return false;
}

// Calls add(entry) for every entry of the document, in order.
template <typename Add>
void parseInto(std::string_view document, PL_CrcListDamage* damage, Add add) {
    PL_CrcListDamage found;
    bool utf8 = false;
    std::size_t pos = 0;
    if (document.starts_with(kByteOrderMark)) {
        utf8 = true;
        pos = kByteOrderMark.size();
    }
    LineScanner scanner(document);
    std::size_t lineEnd = std::string_view::npos;  // the next CR LF at or after pos; npos before the first look
    bool lineEndKnown = false;
    std::size_t lineNumber = 0;
    std::string rawName;
    PL_CrcEntry entry;
    while (pos < document.size()) {
        ++lineNumber;
        if (!lineEndKnown || lineEnd < pos) {
            lineEnd = document.find("\r\n", pos);
            if (lineEnd == std::string_view::npos) lineEnd = document.size();
            lineEndKnown = true;
        }
        const std::string_view text = document.substr(pos, lineEnd - pos);
        if (!text.empty() && text.front() == '#') {
            utf8 = utf8 || isUtf8Comment(text);
        } else {
            bool sawText = false;
            if (scanner.Scan(pos, lineEnd, entry, rawName, &sawText) &&
                !(entry.name = decodeName(rawName, utf8)).empty()) {
                add(entry);
            } else if (sawText) {
                if (found.lines++ == 0) found.firstLine = lineNumber;
            }
        }
        const std::size_t newline = document.find('\n', pos);
        pos = newline == std::string_view::npos ? document.size() : newline + 1;
    }
    if (damage) *damage = found;
}

}  // namespace

PL_CrcEntry PL_CrcList::Entry(std::size_t i) const {
    PL_CrcEntry entry;
    entry.name = Name(i);
    entry.crc = m_records[i].crc;
    entry.size = m_records[i].size;
    entry.lastWriteHigh = m_records[i].lastWriteHigh;
    entry.lastWriteLow = m_records[i].lastWriteLow;
    return entry;
}

void PL_CrcList::Add(const PL_CrcEntry& entry) {
    m_records.push_back({entry.crc, entry.size, entry.lastWriteHigh, entry.lastWriteLow,
                         static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint16_t>(entry.name.size())});
    m_names += entry.name;
}

void PL_CrcList::ShrinkToFit() {
    m_records.shrink_to_fit();
    m_names.shrink_to_fit();
}

std::size_t PL_CrcList::MemoryBytes() const { return m_records.capacity() * sizeof(Record) + m_names.capacity(); }

void PL_CrcList_Parse(std::string_view document, PL_CrcList& list, PL_CrcListDamage* damage) {
    parseInto(document, damage, [&list](PL_CrcEntry& entry) { list.Add(entry); });
}

void PL_CrcList_Parse(std::string_view document, std::vector<PL_CrcEntry>& entries, PL_CrcListDamage* damage) {
    parseInto(document, damage, [&entries](PL_CrcEntry& entry) { entries.push_back(std::move(entry)); });
}

bool PL_CrcList_Read(std::string_view document, PL_CrcList& list, PL_MessageList* messages) {
    PL_CrcListDamage damage;
    PL_CrcList_Parse(document, list, &damage);
    list.ShrinkToFit();
    if (damage.lines > 0) {
        if (messages) {
            messages->AddKeyFormat(kPL_MessageError, "CRC_LIST_DAMAGED_AT", PL_LocaleTable::Get("INVALID_CRC_TABLE"),
                                   damage.firstLine);
        }
        return false;
    }
    if (list.Empty()) {
        if (messages) messages->AddLine(PL_LocaleTable::Get("INVALID_CRC_TABLE"), kPL_MessageError);
        return false;
    }
    return true;
}
