#pragma once
// Damage that a check by size and last-write time cannot see, as a failing disk or a stray tool leaves
// it: bytes of a file changed in place, its size and its times as they were, to the nanosecond.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

// Inverts every byte of the file's first `count` (the whole file when it is shorter); false when the
// file cannot be read, written or given its times back. An empty file cannot be damaged so.
inline bool DamageKeepingSizeAndTime(const std::string& path, std::size_t count = 16) {
    struct stat before {};
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &before) == 0 && before.st_size > 0;
    std::string bytes(std::min<std::size_t>(count, ok ? static_cast<std::size_t>(before.st_size) : 0), '\0');
    ok = ok && ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    for (char& c : bytes) c = static_cast<char>(~c);
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ok = ok && ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && ok;
}
