// bench-publish: publishing one release with all processors against one thread (swarmfix-publish
// --jobs). Each run writes into a fresh out folder so nothing is reused.
// The last line is "ratio <one-thread time / all-processors time>".
//   bench-publish [files] [KiB per file]   (default 24 files of 512 KiB)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Game-like data: runs of structured records with noise, so LZO1X-999 has real work to do.
std::string gameData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = (i % 64 < 40) ? static_cast<char>("vertex normal uv index "[i % 23]) : static_cast<char>(random());
    }
    return data;
}

double publish(const std::string& tool, const std::string& game, const std::string& out, unsigned jobs) {
    const std::string command = "'" + tool + "' --jobs " + std::to_string(jobs) + " '" + game + "' '" + out +
                                "' 1 http://127.0.0.1:8080/game >/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench-publish: %s failed\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 24;
    const std::size_t kib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 512;
    const std::string tool = (std::filesystem::path(argv[0]).parent_path() / "swarmfix-publish").string();
    TempDir dir("swarmfix-bench-publish");
    for (int i = 0; i < files; ++i) {
        dir.write("game/data/part" + std::to_string(i) + ".bin", gameData(kib * 1024, static_cast<unsigned>(i)));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double one = 1e9, all = 1e9;
    for (int round = 0; round < 2; ++round) {
        one = std::min(one, publish(tool, dir.file("game"), dir.file("one" + std::to_string(round)), 1));
        all = std::min(all, publish(tool, dir.file("game"), dir.file("all" + std::to_string(round)), cores));
    }
    const double mib = static_cast<double>(files) * static_cast<double>(kib) / 1024.0;
    std::printf("%d files, %.1f MiB: one thread %.2f s (%.1f MiB/s), %u threads %.2f s (%.1f MiB/s)\n", files, mib,
                one, mib / one, cores, all, mib / all);
    std::printf("ratio %.3f\n", one / all);
    return 0;
}
