// CRC-32 throughput: ours against zlib's crc32 over the same buffer in the same run, and the file
// checksum through a mapping of a file that sits in the page cache.
//   bench-crc32 [--buffer-mib N] [--file-mib N] [--file PATH] [--rounds N]
// The last line is "ratio <zlib time / our time>".
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "platform/file_crc32.h"

namespace {

double seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile std::uint32_t g_sink;

}  // namespace

int main(int argc, char** argv) {
    size_t bufferMiB = 256, fileMiB = 1024;
    int rounds = 5;
    std::string filePath = (std::filesystem::temp_directory_path() / "swarmfix-crc32-bench.bin").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--buffer-mib")) bufferMiB = std::stoul(argv[i + 1]);
        if (!std::strcmp(argv[i], "--file-mib")) fileMiB = std::stoul(argv[i + 1]);
        if (!std::strcmp(argv[i], "--file")) filePath = argv[i + 1];
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::stoi(argv[i + 1]);
    }

    std::vector<unsigned char> buffer(bufferMiB << 20);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&buffer[i], &v, 8);
    }

    // Alternate the two so that neither profits from running later; keep each one's best round.
    double zlibBest = 1e9, oursBest = 1e9;
    for (int r = 0; r < rounds; ++r) {
        std::uint32_t z = 0, o = 0;
        zlibBest = std::min(zlibBest,
                            seconds([&] { z = static_cast<std::uint32_t>(crc32(0, buffer.data(), buffer.size())); }));
        oursBest = std::min(oursBest, seconds([&] { o = PL_Crc32(buffer.data(), buffer.size()); }));
        if (z != o) {
            std::printf("MISMATCH zlib=%08x ours=%08x\n", z, o);
            return 1;
        }
        g_sink = o;
    }
    const double mib = static_cast<double>(bufferMiB);
    std::printf("buffer %zu MiB: zlib crc32 %.3f s (%.0f MiB/s), PL_Crc32 %.3f s (%.0f MiB/s), %s path\n", bufferMiB,
                zlibBest, mib / zlibBest, oursBest, mib / oursBest,
                PL_Crc32_HasWideHardwarePath() ? "512-bit carry-less multiply"
                : PL_Crc32_HasHardwarePath()   ? "carry-less multiply"
                                               : "table");

    if (fileMiB > 0) {
        {
            std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
            for (size_t written = 0; written < (fileMiB << 20); written += buffer.size()) {
                const size_t n = std::min(buffer.size(), (fileMiB << 20) - written);
                out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
            }
        }
        std::uint32_t crc = 0;
        PL_File_Crc32(filePath, crc);  // warm the page cache
        double fileBest = 1e9;
        for (int r = 0; r < std::max(1, rounds / 2); ++r) {
            fileBest = std::min(fileBest, seconds([&] { PL_File_Crc32(filePath, crc); }));
        }
        std::filesystem::remove(filePath);
        const double fileSpeed = static_cast<double>(fileMiB) / fileBest;
        std::printf("file %zu MiB in the page cache: PL_File_Crc32 %.3f s (%.0f MiB/s): %.2f x zlib in memory, "
                    "%.2f x PL_Crc32 in memory\n",
                    fileMiB, fileBest, fileSpeed, fileSpeed / (mib / zlibBest), fileSpeed / (mib / oursBest));
    }
    std::printf("ratio %.2f\n", zlibBest / oursBest);
    return 0;
}
