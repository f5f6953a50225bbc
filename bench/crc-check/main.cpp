// bench-crc-check: checking an up-to-date game folder against its list, against a plain loop that asks
// stat() about the same files. Both run over warm metadata (the folder was just made), best of five.
// The last line is "ratio <stat loop time / our time>".
//   bench-crc-check [files]   (default 20000)

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/format.h"
#include "base/message_list.h"
#include "patch/crc/crc_entry.h"
#include "patch/crc/crc_patcher.h"
#include "patch/fake_patcher_context.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<PL_CrcEntry> makeGame(const std::string& root, int files) {
    std::vector<PL_CrcEntry> entries;
    const std::uint64_t listedTime = 133000000000000000ull;
    for (int i = 0; i < files; ++i) {
        PL_CrcEntry entry;
        entry.name = PL_Format("data/set%03d/file%05d.dat", i % 200, i);
        const std::string contents = PL_Format("contents of file %d\n", i);
        PL_Dir_Create(root + PL_Format("data/set%03d", i % 200));
        const std::string path = root + entry.name;
        PL_File_ReplaceContents(path, contents.data(), contents.size());
        PL_File_SetLastWriteTime(path, listedTime);
        entry.crc = PL_Crc32(contents.data(), contents.size());
        entry.size = static_cast<std::uint32_t>(contents.size());
        entry.SetLastWriteTime(listedTime);
        entries.push_back(entry);
    }
    PL_Dir_Create(root + "data");
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    TempDir dir("swarmfix-bench-crc-check");
    const std::string root = dir.path() + "/";
    PL_Dir_Create(root + "data");
    const std::vector<PL_CrcEntry> entries = makeGame(root, files);

    double best = 1e9, bestStat = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto statStart = Clock::now();
        std::size_t present = 0;
        for (const PL_CrcEntry& entry : entries) {
            struct stat st {};
            present += ::stat((root + entry.name).c_str(), &st) == 0 && st.st_size == entry.size;
        }
        bestStat = std::min(bestStat, secondsOf(Clock::now() - statStart));
        if (present != entries.size()) {
            std::fprintf(stderr, "bench-crc-check: the folder is not as made\n");
            return 1;
        }

        FakePatcherContext context;  // keeps every post, as a front end's event queue would
        PL_CrcPatcher patcher(&context, dir.path() + "/temp/objects");
        PL_MessageList list;
        const auto start = Clock::now();
        const bool ok = patcher.PatchFromList(entries, "http://127.0.0.1:9/", root, root, &list);
        best = std::min(best, secondsOf(Clock::now() - start));
        if (!ok || patcher.FilesToDownload() != 0) {
            std::fprintf(stderr, "bench-crc-check: the check found changes: %s\n", list.GetText().c_str());
            return 1;
        }
        if (round == 0) {
            std::printf("posts to the front end per check: %zu\n", context.posts.size());
        }
    }
    std::printf("%d up-to-date files: stat loop %.4f s, our check %.4f s (%.0f files/s)\n", files, bestStat, best,
                files / best);
    std::printf("ratio %.3f\n", bestStat / best);
    return 0;
}
