// Fuzzes index loading: the input is a pack index (plain or enciphered) beside a small fixed data file.
// Every entry it names is read; then writes go through the index as it was loaded. After each write, every
// other entry that could be read before still reads the same bytes, and the written entry reads back as
// written; a violation aborts, so lost or overwritten data counts as a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pack_log.h"
#include "pack/vorn_pack.h"

namespace {

constexpr char kText[] = "fuzz entry contents";

std::string ScratchPack() {
    static const std::string base = [] {
        char pattern[] = "/tmp/fuzz-pack-index-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        return std::string(dir != nullptr ? dir : "/tmp") + "/pack";
    }();
    return base;
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
}

struct SEntryBytes {
    std::uint32_t id;
    std::string name;
    std::vector<std::uint8_t> bytes;
};

bool ReadEntry(CVornPack& pack, const CPackEntry& entry, std::vector<std::uint8_t>& bytes) {
    CMappedFile file;
    const std::uint8_t* data = nullptr;
    if (!pack.Get2(file, entry.name, entry, &data)) {
        return false;
    }
    bytes.assign(data, data + file.Size());
    return true;
}

std::vector<SEntryBytes> ReadableEntries(CVornPack& pack) {
    std::vector<SEntryBytes> readable;
    for (const CPackEntry& entry : std::vector<CPackEntry>(pack.Entries())) {
        SEntryBytes item{entry.id, entry.name, {}};
        if (entry.IsUsed() && ReadEntry(pack, entry, item.bytes)) {
            readable.push_back(std::move(item));
        }
    }
    return readable;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "pack invariant broken: %s\n", what);
        std::abort();
    }
}

// Puts and checks that nothing else changed; the put itself may fail (damaged index, no key).
void CheckedPut(CVornPack& pack, std::string_view name, const std::vector<std::uint8_t>& content, std::uint8_t type) {
    const std::vector<SEntryBytes> before = ReadableEntries(pack);
    const CPackEntry* target = pack.Find(name);
    const std::uint32_t targetId = target != nullptr ? target->id : std::numeric_limits<std::uint32_t>::max();
    const bool written = pack.Put(name, content.data(), content.size(), type);
    for (const SEntryBytes& item : before) {
        if (item.id == targetId) {
            continue;
        }
        const CPackEntry* entry = pack.Entry(item.id);
        Require(entry != nullptr && entry->IsUsed() && item.name == entry->name, "another entry lost its slot");
        std::vector<std::uint8_t> now;
        Require(ReadEntry(pack, *entry, now), "another entry became unreadable");
        Require(now == item.bytes, "another entry's bytes changed");
    }
    if (written) {
        CMappedFile file;
        const std::uint8_t* data = nullptr;
        Require(pack.Get(file, name, &data), "the written entry cannot be read");
        Require(file.Size() == content.size() &&
                    (content.empty() || std::memcmp(data, content.data(), content.size()) == 0),
                "the written entry reads back other bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        PackLog_SetSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string pack = ScratchPack();
    std::vector<std::uint8_t> dataFile(4096);
    for (std::size_t i = 0; i < dataFile.size(); ++i) {
        dataFile[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    WriteWhole(pack + ".qix", data, size);
    WriteWhole(pack + ".qpk", dataFile.data(), dataFile.size());
    const std::vector<std::uint8_t> packKey(32, 0x42);

    {
        CPackDictionary dictionary;
        CVornPack reader;
        if (reader.Create(&dictionary, pack, "dir", true, &packKey)) {
            for (const CPackEntry& entry : reader.Entries()) {
                if (entry.IsUsed()) {
                    CMappedFile file;
                    const std::uint8_t* out = nullptr;
                    reader.Get2(file, entry.name, entry, &out);
                }
            }
        }
    }
    {
        CVornPack writer;
        if (writer.Create(nullptr, pack, "dir", false, &packKey)) {
            const std::vector<std::uint8_t> text(std::begin(kText), std::end(kText));
            const std::vector<std::uint8_t> large(700, 0x5A);
            CheckedPut(writer, "fuzz/new", text, 1);
            // Existing entries: rewritten in place when they fit and are trusted, moved otherwise.
            int rewritten = 0;
            for (const CPackEntry& entry : std::vector<CPackEntry>(writer.Entries())) {
                if (entry.IsUsed() && rewritten < 2) {
                    CheckedPut(writer, entry.name, rewritten == 0 ? text : large, rewritten == 0 ? 0 : 3);
                    ++rewritten;
                }
            }
            writer.DeleteUnreferencedData();
        }
    }
    return 0;
}
