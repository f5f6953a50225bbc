// Listed times go onto installed files only after a sync: in the background per batch, and at the end.

#include "patch/crc/durable_times.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "patch/crc/crc_release.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

TEST(DurableTimes, EveryFileGetsItsTimeByTheEndWhateverTheBatches) {
    for (std::uint64_t batchBytes : {1ull, 10ull, 1ull << 30}) {
        SCOPED_TRACE(batchBytes);
        TempDir dir{"swarmfix-durable"};
        PL_DurableTimes times(batchBytes);
        for (int i = 0; i < 20; ++i) {
            const std::string path = dir.write("f" + std::to_string(i), "content");
            times.Add(path, ReleaseTime(i), 7);
        }
        // A file removed before its batch is synced costs the others nothing.
        const std::string gone = dir.write("gone", "x");
        times.Add(gone, ReleaseTime(99), 1);
        PL_File_Remove(gone);
        EXPECT_TRUE(times.Finish());
        for (int i = 0; i < 20; ++i) EXPECT_EQ(LastWriteTimeOf(dir.file("f" + std::to_string(i))), ReleaseTime(i)) << i;
        EXPECT_EQ(times.FailedSyncs(), 0);
        // Used again after Finish, as for the next list.
        const std::string again = dir.write("again", "x");
        times.Add(again, ReleaseTime(50), 1);
        EXPECT_TRUE(times.Finish());
        EXPECT_EQ(LastWriteTimeOf(again), ReleaseTime(50));
    }
}

// A folder that may be entered but not read (no read permission) cannot be opened to sync its file
// system; its files can, and nothing was lost, so the batch counts as synced. Root reads every folder,
// so as root the check runs in a child that has become nobody.
TEST(DurableTimes, AFolderThatCannotBeReadIsSyncedThroughItsFile) {
    TempDir dir{"swarmfix-durable"};
    const std::string file = dir.write("locked/f", "content");
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(dir.file("locked").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0300), 0);
    const auto check = [&] {
        PL_DurableTimes times;
        times.Add(file, ReleaseTime(7), 7);
        return times.Finish() && LastWriteTimeOf(file) == ReleaseTime(7);
    };
    if (!root) {
        EXPECT_TRUE(check());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(!dropped ? 2 : check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the batch counted as not synced";
}
