#pragma once
// The block of NAME=VALUE entries that the launcher hands to the game through the clipboard, under a
// format of its own name. Its bytes, little-endian:
//   4 bytes  number of entries
//   then per entry, in list order: 2 bytes the length of the entry's text, then the text (no terminator)
// The block is 4 + the sum of (text length + 2) bytes. Putting it on a clipboard is the front end's
// part (PL_Clipboard); this class only holds the entries and makes the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The format the game reads the block under.
inline constexpr std::string_view kPL_ClipboardFormatName = "QXNV_VOLUME1";

// A clipboard that takes bytes under a named format.
class PL_Clipboard {
public:
    virtual ~PL_Clipboard() = default;
    // False when the clipboard cannot be opened or refuses the data; nothing else changes then.
    virtual bool Put(std::string_view formatName, std::string bytes) = 0;
};

class PL_ClipboardBlock {
public:
    // The longest entry text the 2-byte length can carry.
    static constexpr size_t kMaxEntryBytes = 0xFFFF;

    // Removes the entry of this name (letters compared ignoring case), then appends NAME=VALUE when the
    // value is not empty. False (and no change) when the entry would be longer than kMaxEntryBytes.
    bool SetValue(std::string_view name, std::string_view value);
    const std::vector<std::string>& Entries() const { return m_entries; }
    std::string Bytes() const;
    // Puts the bytes on the clipboard under the format.
    bool Publish(PL_Clipboard& clipboard, std::string_view formatName) const;

private:
    std::vector<std::string> m_entries;
};
