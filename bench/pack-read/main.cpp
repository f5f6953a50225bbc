// bench-pack-read: reads every entry of a pack of type-1 entries through the pack manager, against
// lzo1x_decompress_safe over the same objects already in memory. Prints both times and, as its last line,
// "ratio <raw time / manager time>".
//
//   bench-pack-read [--size MiB] [--rounds N] [--dir folder]     (defaults: 256 MiB, 5 rounds, a temporary folder)
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/crc32.h"
#include "pack/lzo.h"
#include "pack/pack_index_format.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack_manager.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct SOptions {
    std::size_t sizeMiB = 256;
    int rounds = 5;
    fs::path dir;
};

// Texture-like content: runs of repeated blocks mixed with noise, so LZO packs it to about half.
std::vector<std::uint8_t> TextureLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t run = std::min<std::size_t>(size - at, 16 + random() % 240);
        if (random() % 2 == 0 && at >= 64) {
            const std::size_t back = 8 * (1 + random() % 8);
            for (std::size_t i = 0; i < run; ++i) {
                bytes[at + i] = bytes[at + i - back];
            }
        } else {
            for (std::size_t i = 0; i < run; ++i) {
                bytes[at + i] = static_cast<std::uint8_t>(random());
            }
        }
        at += run;
    }
    return bytes;
}

struct SBenchEntry {
    std::string name;
    std::size_t object;  // index into the compressed templates
};

// Builds the pack directly from a few compressed templates: packing hundreds of MiB with LZO1X-999 would
// take minutes, and reading does not care that objects repeat.
std::vector<SBenchEntry> BuildPack(const std::string& pack, std::size_t totalBytes,
                                   std::vector<std::vector<std::uint8_t>>& objects,
                                   std::vector<std::uint32_t>& realSizes) {
    const std::size_t sizes[] = {32 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20};
    for (std::size_t s = 0; s < std::size(sizes); ++s) {
        for (unsigned variant = 0; variant < 2; ++variant) {
            const auto data = TextureLike(sizes[s], static_cast<unsigned>(s * 10 + variant));
            CLZObject object;
            if (!CLZO::Instance().CompressMemory(object, data.data(), data.size())) {
                std::fprintf(stderr, "bench-pack-read: compression failed\n");
                std::exit(1);
            }
            objects.emplace_back(object.GetBuffer(), object.GetBuffer() + object.GetSize());
            realSizes.push_back(static_cast<std::uint32_t>(data.size()));
        }
    }
    std::vector<SBenchEntry> entries;
    std::vector<CPackEntry> records;
    std::ofstream dataFile(pack + ".qpk", std::ios::binary | std::ios::trunc);
    std::uint64_t offset = 0;
    std::uint64_t real = 0;
    std::mt19937 random(99);
    const std::vector<char> zeros(256, 0);
    while (real < totalBytes) {
        const std::size_t object = random() % objects.size();
        SBenchEntry entry{"bench/e" + std::to_string(entries.size()) + ".dds", object};
        CPackEntry record;
        record.id = static_cast<std::uint32_t>(records.size());
        std::strncpy(record.name, entry.name.c_str(), sizeof(record.name) - 1);
        record.nameCrc = PackName_Crc(entry.name);
        record.storedSize = static_cast<std::uint32_t>(objects[object].size());
        record.capacity = (record.storedSize & ~0xFFu) + 256u;
        record.storedCrc = PL_Crc32(objects[object].data(), objects[object].size());
        record.offset = static_cast<std::uint32_t>(offset);
        record.type = 1;
        dataFile.write(reinterpret_cast<const char*>(objects[object].data()), record.storedSize);
        dataFile.write(zeros.data(), record.capacity - record.storedSize);
        offset += record.capacity;
        real += realSizes[object];
        records.push_back(record);
        entries.push_back(entry);
    }
    const auto index = PackIndex_Serialize(records);
    std::ofstream(pack + ".qix", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
    return entries;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool ParseOptions(int argc, char** argv, SOptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--size") {
            options.sizeMiB = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (arg == "--rounds") {
            options.rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--dir") {
            options.dir = argv[i + 1];
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && options.sizeMiB > 0;
}

}  // namespace

int main(int argc, char** argv) {
    SOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: bench-pack-read [--size MiB] [--rounds N] [--dir folder]\n", stderr);
        return 2;
    }
    const bool ownDir = options.dir.empty();
    if (ownDir) {
        options.dir = fs::temp_directory_path() / ("swarmfix-pack-read-" + std::to_string(::getpid()));
    }
    fs::create_directories(options.dir);
    const std::string pack = (options.dir / "bench").string();

    std::vector<std::vector<std::uint8_t>> objects;
    std::vector<std::uint32_t> realSizes;
    const auto entries = BuildPack(pack, options.sizeMiB << 20, objects, realSizes);
    std::uint64_t realTotal = 0;
    std::uint64_t storedTotal = 0;
    for (const SBenchEntry& entry : entries) {
        realTotal += realSizes[entry.object];
        storedTotal += objects[entry.object].size();
    }
    std::printf("pack: %zu type-1 entries, %.1f MiB unpacked, %.1f MiB stored\n", entries.size(),
                static_cast<double>(realTotal) / (1 << 20), static_cast<double>(storedTotal) / (1 << 20));

    CVornPackManager manager;
    manager.SetSearchMode(true);
    if (!manager.RegisterPack(pack, "bench")) {
        std::fprintf(stderr, "bench-pack-read: cannot register the pack\n");
        return 1;
    }

    // The same objects, already in memory, one copy per entry in the order they are read.
    std::vector<std::vector<std::uint8_t>> inMemory;
    inMemory.reserve(entries.size());
    for (const SBenchEntry& entry : entries) {
        inMemory.push_back(objects[entry.object]);
    }
    std::vector<std::uint8_t> output(1 << 20);

    std::uint64_t checksum = 0;
    auto rawPass = [&] {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::vector<std::uint8_t>& object = inMemory[i];
            lzo_uint produced = PL_Bytes_ReadLe32(object.data() + 12);
            if (lzo1x_decompress_safe(object.data() + 20, PL_Bytes_ReadLe32(object.data() + 8), output.data(),
                                      &produced, nullptr) != LZO_E_OK) {
                std::fprintf(stderr, "bench-pack-read: raw decompression failed\n");
                std::exit(1);
            }
            checksum += output[produced / 2];
        }
        return Clock::now() - start;
    };
    auto managerPass = [&] {
        const auto start = Clock::now();
        for (const SBenchEntry& entry : entries) {
            CMappedFile file;
            const std::uint8_t* data = nullptr;
            if (!manager.Get(file, entry.name, &data)) {
                std::fprintf(stderr, "bench-pack-read: cannot read %s\n", entry.name.c_str());
                std::exit(1);
            }
            checksum += data[file.Size() / 2];
        }
        return Clock::now() - start;
    };

    rawPass();
    managerPass();
    Clock::duration bestRaw = Clock::duration::max();
    Clock::duration bestManager = Clock::duration::max();
    for (int round = 0; round < options.rounds; ++round) {
        bestRaw = std::min(bestRaw, rawPass());
        bestManager = std::min(bestManager, managerPass());
    }
    const double raw = Seconds(bestRaw);
    const double ours = Seconds(bestManager);
    std::printf("raw lzo1x_decompress_safe: %.3f s (%.0f MiB/s)\n", raw,
                static_cast<double>(realTotal) / (1 << 20) / raw);
    std::printf("manager Get:               %.3f s (%.0f MiB/s)\n", ours,
                static_cast<double>(realTotal) / (1 << 20) / ours);
    std::printf("checksum %llu\n", static_cast<unsigned long long>(checksum));
    if (ownDir) {
        fs::remove_all(options.dir);
    }
    std::printf("ratio %.3f\n", raw / ours);
    return 0;
}
