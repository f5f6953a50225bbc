#pragma once
// One run of the torrent patcher over one item on a loopback-only session, timed for the benchmarks: wall
// and CPU time (user + system of this process) and the payload bytes it fetched. A failed run ends the
// benchmark with the patcher's lines.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/message_list.h"
#include "patch/fake_patcher_context.h"
#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_maker.h"
#include "support/process_status.h"

struct TimedTorrentRun {
    double wall = 0;
    double cpu = 0;
    std::uint64_t downloaded = 0;
};

inline TimedTorrentRun runTorrentPatcherOnce(const PL_PatchItem& item, const std::string& saveDir,
                                             const std::string& tempFolder) {
    FakePatcherContext context;
    useLoopbackOnly(context.config);
    context.config.saveDir = saveDir;
    context.progress.stepCount = 1;
    PL_SwarmfixerOptions options;
    options.tempFolder = tempFolder;
    PL_MessageList list;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = PL_Test_CpuSeconds();
    PL_Swarmfixer patcher(context, options);
    if (!patcher.Setup(list) || !patcher.Run({item}, list)) {
        std::fprintf(stderr, "the torrent patcher failed: %s\n", list.GetText().c_str());
        std::exit(1);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, PL_Test_CpuSeconds() - cpu, patcher.PayloadDownloaded()};
}
