#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/message_list.h"
#include "patch/crc/disk_refusal.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

// The line names an amount the player can act on: never nothing to free, whatever the disk shows free
// (a disk out of inodes refuses a new empty file with free blocks left).
TEST(DiskRefusalLine, NamesTheCauseAndAnAmountWorthFreeing) {
    TempDir dir;
    const std::string folder = dir.path();
    const struct {
        int error;
        std::uint64_t need;
        std::uint64_t fallback;
        std::string line;  // "" for none
    } cases[] = {
        {ENOSPC, 0, 0, "CRC_DISK_FULL 1.0 MiB " + folder},
        {ENOSPC, 0, 5, "CRC_DISK_FULL 1.0 MiB " + folder},
        {ENOSPC, 0, 3 * kMiB + 1, "CRC_DISK_FULL 4.0 MiB " + folder},
        {EDQUOT, 0, 0, "CRC_DISK_QUOTA_FULL 1.0 MiB " + folder},
        {EDQUOT, 3 * kMiB + 1, 0, "CRC_DISK_QUOTA_FULL 4.0 MiB " + folder},
        {EROFS, 7, 7, "CRC_DISK_READ_ONLY " + folder},
        {EIO, 7, 7, ""},
    };
    for (const auto& c : cases) {
        PL_MessageList messages;
        EXPECT_EQ(PL_CrcInstall_AddRefusalLine(&messages, c.error, folder, c.need, c.fallback), !c.line.empty())
            << c.error;
        if (c.line.empty()) {
            EXPECT_TRUE(messages.Entries().empty()) << c.error;
            continue;
        }
        ASSERT_FALSE(messages.Entries().empty()) << c.line;
        EXPECT_EQ(messages.Entries()[0].text, c.line);
        EXPECT_EQ(messages.Entries()[0].level, kPL_MessageError);
    }
}
