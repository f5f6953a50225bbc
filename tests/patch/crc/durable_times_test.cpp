// Listed times go onto installed files only after a sync: in the background per batch, and at the end.

#include "patch/crc/durable_times.h"

#include <gtest/gtest.h>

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
