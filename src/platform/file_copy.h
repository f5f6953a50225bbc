#pragma once
// Copies that let the kernel do the work: copy_file_range moves the bytes without a trip through this
// process, and a file system that can share blocks (btrfs, XFS) makes the copy a reflink that costs no
// disk space until one side changes.

#include <cstdint>
#include <string>

// Writes the first length bytes of source (fewer when source is shorter) into target, which is created or
// truncated first. On failure *error gets the errno and target may hold part of the bytes.
bool PL_File_CopyPrefix(const std::string& source, const std::string& target, std::uint64_t length,
                        int* error = nullptr);
