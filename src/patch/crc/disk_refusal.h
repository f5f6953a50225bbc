#pragma once
// The line that tells the player why an install stopped on a disk that refuses writes (full, quota used
// up, read-only), in place of a download failure: fetching the object again cannot help, freeing room
// can, and the line says how much and where.

#include <cstdint>
#include <string>

class PL_MessageList;

// Adds one level-2 line for a write that failed with error in folder, when the error is a refusal:
//   the disk is full       CRC_DISK_FULL (what must still be freed there, folder)
//   the quota is used up   CRC_DISK_QUOTA_FULL (what the rest of the install needs there, folder)
//   read-only              CRC_DISK_READ_ONLY (folder)
// need is what the rest of the install needs on that disk; what must be freed is need less the free
// space now, or fallback when the disk shows that much free (the file system keeps more for itself than
// the count allows for); amounts are rounded up to whole MiB, at least one. False, with no line, for any
// other error.
bool PL_CrcInstall_AddRefusalLine(PL_MessageList* messages, int error, const std::string& folder, std::uint64_t need,
                                  std::uint64_t fallback);
