#include "launch/clipboard_block.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/text.h"

namespace {

bool namesEntry(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry[name.size()] == '=' &&
           PL_Str_ToUpperAscii(std::string_view(entry).substr(0, name.size())) == PL_Str_ToUpperAscii(name);
}

template <typename Number>
void appendLittleEndian(std::string& bytes, Number value) {
    std::uint8_t field[sizeof(Number)];
    if constexpr (sizeof(Number) == 2) {
        PL_Bytes_WriteLe16(field, value);
    } else {
        PL_Bytes_WriteLe32(field, value);
    }
    bytes.append(reinterpret_cast<const char*>(field), sizeof field);
}

}  // namespace

bool PL_ClipboardBlock::SetValue(std::string_view name, std::string_view value) {
    if (name.size() + 1 + value.size() > kMaxEntryBytes) {
        return false;
    }
    std::erase_if(m_entries, [name](const std::string& entry) { return namesEntry(entry, name); });
    if (!value.empty()) {
        m_entries.push_back(std::string(name) + "=" + std::string(value));
    }
    return true;
}

std::string PL_ClipboardBlock::Bytes() const {
    std::string bytes;
    appendLittleEndian(bytes, static_cast<std::uint32_t>(m_entries.size()));
    for (const std::string& entry : m_entries) {
        appendLittleEndian(bytes, static_cast<std::uint16_t>(entry.size()));
        bytes += entry;
    }
    return bytes;
}

bool PL_ClipboardBlock::Publish(PL_Clipboard& clipboard, std::string_view formatName) const {
    return clipboard.Put(formatName, Bytes());
}
