// Fuzzes CRC list parsing and the name check. Whatever the bytes, every entry has a name the program can
// use: not empty, "/" separators only, not longer than the limit, and (after a UTF-8 mark) well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "patch/crc/crc_list.h"
#include "patch/crc/crc_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    std::vector<PL_CrcEntry> entries;
    PL_CrcListDamage damage;
    PL_CrcList_Parse(document, entries, &damage);
    if ((damage.lines == 0) != (damage.firstLine == 0)) std::abort();
    PL_CrcList compact;
    PL_MessageList lines;
    const bool read = PL_CrcList_Read(document, compact, &lines);
    if (compact.Size() != entries.size() || read != (damage.lines == 0 && !entries.empty())) std::abort();
    for (std::size_t i = 0; i < compact.Size(); ++i) {
        if (!(compact.Entry(i) == entries[i])) std::abort();
    }
    for (const PL_CrcEntry& entry : entries) {
        const bool usable = !entry.name.empty() && entry.name.find('\\') == std::string::npos &&
                            PL_Utf8_Length(entry.name) <= kPL_CrcNameMaxChars &&
                            PL_Utf8_Sanitize(entry.name).size() == entry.name.size();
        if (!usable) std::abort();
    }
    PL_MessageList messages;
    PL_CrcList_CheckNames(entries, &messages);
    return 0;
}
