// bench-crc-check: checking an up-to-date game folder against its list, against a plain loop that asks
// stat() about the same files. Both run over warm metadata (the folder was just made), best of five.
// Also prints what the parsed list costs in memory per entry and the process's peak, against the
// patcher's budget of 64 MiB. The last line is "ratio <stat loop time / our time>".
//   bench-crc-check [files]   (default 20000; the memory budget is held for 100000)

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
#include "patch/crc/crc_list.h"
#include "patch/crc/crc_patcher.h"
#include "patch/fake_patcher_context.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "support/process_status.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The list document a server would send for the entries.
std::string listDocument(const PL_CrcList& entries) {
    std::string document = "# encoding: utf-8\r\n";
    for (std::size_t i = 0; i < entries.Size(); ++i) {
        const PL_CrcEntry e = entries.Entry(i);
        document += PL_Format("%08x %u %u %u %s\r\n", e.crc, e.size, e.lastWriteHigh, e.lastWriteLow, e.name);
    }
    return document;
}

PL_CrcList makeGame(const std::string& root, int files) {
    PL_CrcList entries;
    const std::uint64_t listedTime = 133000000000000000ull;
    for (int i = 0; i < files; ++i) {
        PL_CrcEntry entry;
        entry.name = PL_Format("data/set%03d/file%05d.dat", i % 200, i);
        const std::string contents = PL_Format("contents of file %d\n", i);
        PL_Dir_Create(root + PL_Format("data/set%03d", i % 200));
        const std::string path = root + entry.name;
        // Not synced: the check reads metadata, and 100,000 synced files would take many minutes to make.
        PL_ReplacingWriter writer;
        if (!writer.Begin(path) || !writer.Write(contents.data(), contents.size()) ||
            !writer.Commit(PL_Durability::Deferred)) {
            std::fprintf(stderr, "bench-crc-check: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        PL_File_SetLastWriteTime(path, listedTime);
        entry.crc = PL_Crc32(contents.data(), contents.size());
        entry.size = static_cast<std::uint32_t>(contents.size());
        entry.SetLastWriteTime(listedTime);
        entries.Add(entry);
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
    const long startKiB = PL_Test_StatusKiB("VmRSS");
    PL_CrcList entries;
    {
        // The list as the patcher has it: parsed from the document, which is then dropped.
        const PL_CrcList made = makeGame(root, files);
        const std::string document = listDocument(made);
        if (!PL_CrcList_Read(document, entries, nullptr) || entries.Size() != made.Size()) {
            std::fprintf(stderr, "bench-crc-check: the list does not read back\n");
            return 1;
        }
    }

    double best = 1e9, bestStat = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto statStart = Clock::now();
        std::size_t present = 0;
        for (std::size_t i = 0; i < entries.Size(); ++i) {
            struct stat st {};
            present +=
                ::stat((root + std::string(entries.Name(i))).c_str(), &st) == 0 && st.st_size == entries.FileSize(i);
        }
        bestStat = std::min(bestStat, secondsOf(Clock::now() - statStart));
        if (present != entries.Size()) {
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
    std::printf("list memory: %.1f bytes per entry (%.2f MiB for %d entries); process peak %.1f MiB, %.1f MiB above "
                "its start (budget 64 MiB)\n",
                static_cast<double>(entries.MemoryBytes()) / files, entries.MemoryBytes() / 1048576.0, files,
                PL_Test_StatusKiB("VmHWM") / 1024.0, (PL_Test_StatusKiB("VmHWM") - startKiB) / 1024.0);
    std::printf("ratio %.3f\n", bestStat / best);
    return 0;
}
