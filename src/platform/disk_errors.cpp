#include "platform/disk_errors.h"

#include <cerrno>

PL_DiskRefusal PL_Disk_RefusalOf(int error) {
    switch (error) {
        case ENOSPC: return PL_DiskRefusal::Full;
        case EDQUOT: return PL_DiskRefusal::Quota;
        case EROFS: return PL_DiskRefusal::ReadOnly;
        default: return PL_DiskRefusal::None;
    }
}
