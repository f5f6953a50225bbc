// bench-publish: swarmfix-publish on two kinds of release.
//   1. A release of a few large files (default 24 of 512 KiB), with all processors against one thread
//      (--jobs); compression dominates.
//   2. A release of many small files (default 100,000 of 0.5 to 4 KiB), with all processors; the cost
//      per file dominates (opening, packing, making objects durable), so it prints files per second.
// Each run writes into a fresh out folder so nothing is reused. Wall time and CPU time (user + system of
// the publisher) are printed side by side: these machines are shared, and CPU time shows the work.
// The last line is "ratio <one-thread time / all-processors time>" of the large release.
//   bench-publish [files] [KiB per file]   the large release
//   BENCH_PUBLISH_SMALL_FILES=<n>          the small files' count (0 skips them)

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/processor_count.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double wall = 0;
    double cpu = 0;  // user + system of the publisher
};

// Game-like data: runs of structured records with noise, so LZO1X-999 has real work to do.
std::string gameData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = (i % 64 < 40) ? static_cast<char>("vertex normal uv index "[i % 23]) : static_cast<char>(random());
    }
    return data;
}

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Timing publish(const std::string& tool, const std::string& game, const std::string& out, unsigned jobs) {
    const std::string command = "'" + tool + "' --jobs " + std::to_string(jobs) + " '" + game + "' '" + out +
                                "' 1 http://127.0.0.1:8080/game >/dev/null";
    const double cpuBefore = childrenCpuSeconds();
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench-publish: %s failed\n", command.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), childrenCpuSeconds() - cpuBefore};
}

Timing fastest(Timing a, Timing b) { return a.wall <= b.wall ? a : b; }

void largeFiles(const std::string& tool, int files, std::size_t kib, unsigned cores, double& ratio) {
    TempDir dir("swarmfix-bench-publish");
    for (int i = 0; i < files; ++i) {
        dir.write("game/data/part" + std::to_string(i) + ".bin", gameData(kib * 1024, static_cast<unsigned>(i)));
    }
    Timing one{1e9, 0}, all{1e9, 0};
    for (int round = 0; round < 2; ++round) {
        one = fastest(one, publish(tool, dir.file("game"), dir.file("one" + std::to_string(round)), 1));
        all = fastest(all, publish(tool, dir.file("game"), dir.file("all" + std::to_string(round)), cores));
    }
    const double mib = static_cast<double>(files) * static_cast<double>(kib) / 1024.0;
    std::printf("%d files, %.1f MiB: one thread %.2f s wall, %.2f s CPU (%.1f MiB/s); %u threads %.2f s wall, "
                "%.2f s CPU (%.1f MiB/s)\n",
                files, mib, one.wall, one.cpu, mib / one.wall, cores, all.wall, all.cpu, mib / all.wall);
    ratio = one.wall / all.wall;
}

void smallFiles(const std::string& tool, int files, unsigned cores) {
    TempDir dir("swarmfix-bench-publish-small");
    std::mt19937 random(7);
    std::uint64_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        const std::size_t size = 512 + random() % 3584;
        bytes += size;
        dir.write("game/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".dat",
                  gameData(size, static_cast<unsigned>(i)));
    }
    const Timing all = publish(tool, dir.file("game"), dir.file("out"), cores);
    std::printf("%d small files, %.1f MiB, %u threads: %.2f s wall, %.2f s CPU: %.0f files/s (%.0f files per CPU "
                "second)\n",
                files, static_cast<double>(bytes) / (1 << 20), cores, all.wall, all.cpu, files / all.wall,
                files / std::max(all.cpu, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 24;
    const std::size_t kib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 512;
    const char* smallSetting = std::getenv("BENCH_PUBLISH_SMALL_FILES");
    const int smallCount = smallSetting != nullptr ? std::atoi(smallSetting) : 100000;
    const std::string tool = (std::filesystem::path(argv[0]).parent_path() / "swarmfix-publish").string();
    const unsigned cores = PL_Processor_UsableCount();
    if (smallCount > 0) {
        smallFiles(tool, smallCount, cores);
    }
    double ratio = 0;
    largeFiles(tool, files, kib, cores, ratio);
    std::printf("ratio %.3f\n", ratio);
    return 0;
}
