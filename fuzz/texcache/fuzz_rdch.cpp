// Fuzzes the ".rdch" texture list reader: whatever the bytes, it reads nothing past them, reserves no
// memory beyond what they can hold, and every name it hands out fits the limit and maps to a cache name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/texcache/rdch_list.h"
#include "patch/texcache/texture_cache_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<PL_RdchEntry> entries;
    std::string error;
    const bool read = PL_Rdch_Parse(data, size, entries, &error);
    if (!read && (error.empty() || !entries.empty())) std::abort();
    std::size_t bytes = entries.empty() ? 0 : 4;
    for (const PL_RdchEntry& entry : entries) {
        if (entry.name.size() > kPL_RdchMaxNameBytes) std::abort();
        bytes += 8 + entry.name.size();
        const std::string cacheName = PL_TextureCache_EntryName(entry.name);
        if (cacheName.size() < 4 || cacheName.compare(cacheName.size() - 4, 4, ".dds") != 0) std::abort();
    }
    if (bytes > size) std::abort();
    return 0;
}
