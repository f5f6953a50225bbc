#include "patch/crc/disk_refusal.h"

#include <algorithm>

#include "base/format.h"
#include "base/message_list.h"
#include "platform/disk_errors.h"
#include "platform/file_system.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Rounded up to whole MiB, so freeing the amount shown is always enough, and never none: a write was
// refused, so something must be freed (a disk out of inodes refuses an empty file with blocks left).
std::uint64_t wholeMiB(std::uint64_t bytes) {
    return std::max<std::uint64_t>(1, bytes / kMiB + (bytes % kMiB != 0)) * kMiB;
}

}  // namespace

bool PL_CrcInstall_AddRefusalLine(PL_MessageList* messages, int error, const std::string& folder, std::uint64_t need,
                                  std::uint64_t fallback) {
    const PL_DiskRefusal refusal = PL_Disk_RefusalOf(error);
    if (refusal == PL_DiskRefusal::None) return false;
    if (!messages) return true;
    switch (refusal) {
        case PL_DiskRefusal::Full: {
            std::uint64_t free = 0;
            const bool known = PL_FileSystem_FreeBytes(folder, &free);
            const std::uint64_t missing = known && need > free ? need - free : fallback;
            messages->AddKeyFormat(kPL_MessageError, "CRC_DISK_FULL", PL_Format_Bytes(wholeMiB(missing)), folder);
            break;
        }
        case PL_DiskRefusal::Quota:
            // How much of the quota is left cannot be asked: the rest of the install is what it must allow.
            messages->AddKeyFormat(kPL_MessageError, "CRC_DISK_QUOTA_FULL", PL_Format_Bytes(wholeMiB(need)), folder);
            break;
        case PL_DiskRefusal::ReadOnly: messages->AddKeyFormat(kPL_MessageError, "CRC_DISK_READ_ONLY", folder); break;
        case PL_DiskRefusal::None: break;
    }
    return true;
}
