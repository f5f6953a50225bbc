// bench-torrent-update: a release of one large file (SWARMFIX_BENCH_TORRENT_MIB, default 512 MiB) of which
// 1 % of the pieces changed, served by web seed from loopback nginx. The torrent patcher updates an old
// copy (the changed file is built beside the old one from a kernel copy of it, checked, completed from the
// web seed and renamed over it) and, side by side, downloads the release into an empty folder. Printed:
// the bytes the update fetched against the file's size (target <= 2 %), wall and CPU time of both runs,
// and what the copy alone costs. The machine may be shared: CPU time (user + system) is given beside
// wall time. Last line: "ratio <fresh download time / update time>".

#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patch/torrent/timed_torrent_run.h"
#include "patch/torrent/torrent_maker.h"
#include "platform/file_copy.h"
#include "support/process_status.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
    const char* sizeText = std::getenv("SWARMFIX_BENCH_TORRENT_MIB");
    const std::size_t mib = sizeText ? std::size_t(std::atol(sizeText)) : 512;
    const std::size_t bytes = mib << 20;
    TempDir dir("swarmfix-bench-update");
    const std::string release = dir.file("www/seed/release.bin");
    fs::create_directories(dir.file("www/seed"));
    fs::create_directories(dir.file("old"));
    fs::create_directories(dir.file("fresh"));

    // The publisher's torrent with the library's piece size for this size; the old copy differs from the
    // release in every 100th piece.
    writePseudoRandomRelease(release, bytes);
    TorrentSource source;
    source.pieceSize = 0;
    const std::string torrent = makeTorrent(release, source);
    std::ofstream(dir.file("www/release.torrent"), std::ios::binary) << torrent;
    const int pieceSize = lt::torrent_info(torrent, lt::from_span).piece_length();
    writePseudoRandomRelease(dir.file("old/release.bin"), bytes, std::size_t(pieceSize), 100);

    PL_TestNginxOptions nginxOptions;
    nginxOptions.accessLog = false;
    PL_TestNginx nginx(dir.file("www"), nginxOptions);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    PL_PatchItem item;
    item.torrentUrl = nginx.Url("/release.torrent");
    item.webSeedUrls = {nginx.Url("/seed/")};
    item.webSeedTriggerTime = 0;

    // What the copy alone costs (the update makes one like it before it checks).
    const auto copyStart = Clock::now();
    const double copyCpu = PL_Test_CpuSeconds();
    if (!PL_File_CopyPrefix(dir.file("old/release.bin"), dir.file("copy.bin"), bytes)) return 1;
    const double copyWall = std::chrono::duration<double>(Clock::now() - copyStart).count();
    const double copyCpuSeconds = PL_Test_CpuSeconds() - copyCpu;
    fs::remove(dir.file("copy.bin"));

    const TimedTorrentRun update = runTorrentPatcherOnce(item, dir.file("old"), dir.file("old-temp"));
    const TimedTorrentRun fresh = runTorrentPatcherOnce(item, dir.file("fresh"), dir.file("fresh-temp"));
    if (!sameFileContents(release, dir.file("old/release.bin")) ||
        !sameFileContents(release, dir.file("fresh/release.bin"))) {
        std::fprintf(stderr, "a result differs from the release\n");
        return 1;
    }
    const double fetched = 100.0 * double(update.downloaded) / double(bytes);
    std::printf("release %zu MiB in pieces of %d KiB, 1 %% of them changed, by web seed from loopback nginx\n", mib,
                pieceSize / 1024);
    std::printf("update: fetched %.2f %% of the file (target <= 2 %%); %.3f s wall, %.3f s CPU\n", fetched, update.wall,
                update.cpu);
    std::printf("of which the copy of the old file costs about %.3f s wall, %.3f s CPU\n", copyWall, copyCpuSeconds);
    std::printf("fresh download: %.3f s wall, %.3f s CPU\n", fresh.wall, fresh.cpu);
    std::printf("ratio %.3f\n", fresh.wall / update.wall);
    return fetched <= 2.0 ? 0 : 1;
}
