// Fuzzes index loading: the input is a pack index (plain or enciphered) beside a small fixed data file.
// Every entry it names is read, and one write and one delete go through the index as it was loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/pack_log.h"
#include "pack/vorn_pack.h"

namespace {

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
            static const char kText[] = "fuzz entry contents";
            writer.Put("fuzz/new", kText, sizeof(kText), 1);
            for (const CPackEntry& entry : std::vector<CPackEntry>(writer.Entries())) {
                if (entry.IsUsed()) {
                    writer.Put(entry.name, kText, sizeof(kText), 0);
                    break;
                }
            }
            writer.DeleteUnreferencedData();
        }
    }
    return 0;
}
