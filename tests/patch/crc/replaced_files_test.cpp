// The closer of replaced files: every file handed over is closed, by Finish at the latest, and never
// more than its bound wait open at a time.

#include "patch/crc/replaced_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "support/temp_dir.h"

namespace {

std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

}  // namespace

TEST(ReplacedFiles, ClosesEveryFileAndNeverHoldsMoreThanItsBound) {
    TempDir dir;
    const std::string path = dir.write("old.bin", "old");
    const std::size_t before = openDescriptors();
    PL_ReplacedFiles replaced;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            PL_FileHandle file;
            ASSERT_TRUE(file.Open(path, PL_OpenMode::ReadExisting));
            replaced.Close(std::move(file));
            // The directory listing itself holds one more for a moment.
            ASSERT_LE(openDescriptors(), before + PL_ReplacedFiles::kMaxWaiting + 2) << "file " << i;
        }
        replaced.Finish();  // usable again afterwards
        EXPECT_EQ(openDescriptors(), before) << "round " << round;
    }
}
