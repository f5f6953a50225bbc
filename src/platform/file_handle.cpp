#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDistanceSeconds = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

int openFlags(PL_OpenMode mode) {
    switch (mode) {
        case PL_OpenMode::ReadExisting: return O_RDONLY;
        case PL_OpenMode::ReadWriteCreate: return O_RDWR | O_CREAT;
        case PL_OpenMode::ReadCreate: return O_RDONLY | O_CREAT;
    }
    return O_RDONLY;
}

}  // namespace

std::uint64_t PL_FileTime_FromUnix(std::int64_t seconds, long nanoseconds) {
    const std::int64_t sinceStart = seconds + kEpochDistanceSeconds;
    if (sinceStart < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(sinceStart) * kTicksPerSecond + static_cast<std::uint64_t>(nanoseconds / 100);
}

void PL_FileTime_ToUnix(std::uint64_t fileTime, std::int64_t* seconds, long* nanoseconds) {
    *seconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kEpochDistanceSeconds;
    *nanoseconds = static_cast<long>(fileTime % kTicksPerSecond) * 100;
}

PL_FileHandle::~PL_FileHandle() { Close(); }

PL_FileHandle::PL_FileHandle(PL_FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

PL_FileHandle& PL_FileHandle::operator=(PL_FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool PL_FileHandle::Fail() const {
    m_lastError = errno;
    return false;
}

bool PL_FileHandle::Open(const std::string& path, PL_OpenMode mode) {
    Close();
    int fd;
    do {
        fd = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Fail();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PL_FileHandle::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
}

bool PL_FileHandle::Size(std::uint64_t* size) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return Fail();
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool PL_FileHandle::LastWriteTime(std::uint64_t* fileTime) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return Fail();
    }
    *fileTime = PL_FileTime_FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

namespace {

enum class Direction { Read, Write };

// Repeats one system call until count bytes have moved, the file ends (reads only) or a call fails;
// interrupted calls are retried. A write that moves nothing counts as a full disk.
template <typename Call>
bool transferAll(Direction direction, std::size_t count, std::size_t* done, int& lastError, Call call) {
    std::size_t total = 0;
    bool ok = true;
    while (total < count) {
        const ssize_t n = call(total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && direction == Direction::Write)) {
            lastError = n == 0 ? ENOSPC : errno;
            ok = false;
            break;
        }
        if (n == 0) break;  // end of file
        total += static_cast<std::size_t>(n);
    }
    if (done) {
        *done = total;
    }
    return ok;
}

// How many of count bytes at buffer a direct write at the file's position may take: a whole number of
// the file system's blocks, from a buffer and position it accepts. 0 when direct I/O is not to be had.
std::size_t directWritable(int fd, const char* buffer, std::size_t count) {
#if defined(__linux__) && defined(STATX_DIOALIGN)
    struct statx alignment {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &alignment) != 0 || !(alignment.stx_mask & STATX_DIOALIGN) ||
        alignment.stx_dio_mem_align == 0 || alignment.stx_dio_offset_align == 0) {
        return 0;
    }
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || static_cast<std::uint64_t>(position) % alignment.stx_dio_offset_align != 0 ||
        reinterpret_cast<std::uintptr_t>(buffer) % alignment.stx_dio_mem_align != 0) {
        return 0;
    }
    return count - count % alignment.stx_dio_offset_align;
#else
    (void)fd;
    (void)buffer;
    (void)count;
    return 0;
#endif
}

bool setDirect(int fd, bool direct) {
#if defined(__linux__)
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
#else
    (void)fd;
    (void)direct;
    return false;
#endif
}

}  // namespace

bool PL_FileHandle::Seek(std::uint64_t position, std::uint64_t* newPosition) {
    const off_t result = ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET);
    if (result < 0) {
        return Fail();
    }
    if (newPosition) {
        *newPosition = static_cast<std::uint64_t>(result);
    }
    return true;
}

bool PL_FileHandle::SeekFromCurrent(std::int64_t distance, std::uint64_t* newPosition) {
    const off_t result = ::lseek(m_fd, static_cast<off_t>(distance), SEEK_CUR);
    if (result < 0) {
        return Fail();
    }
    if (newPosition) {
        *newPosition = static_cast<std::uint64_t>(result);
    }
    return true;
}

bool PL_FileHandle::Read(void* buffer, std::size_t count, std::size_t* done) {
    auto* bytes = static_cast<char*>(buffer);
    return transferAll(Direction::Read, count, done, m_lastError,
                       [&](std::size_t total) { return ::read(m_fd, bytes + total, count - total); });
}

bool PL_FileHandle::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) const {
    auto* bytes = static_cast<char*>(buffer);
    return transferAll(Direction::Read, count, done, m_lastError, [&](std::size_t total) {
        return ::pread(m_fd, bytes + total, count - total, static_cast<off_t>(offset + total));
    });
}

bool PL_FileHandle::Write(const void* buffer, std::size_t count, std::size_t* done) {
    const auto* bytes = static_cast<const char*>(buffer);
    return transferAll(Direction::Write, count, done, m_lastError,
                       [&](std::size_t total) { return ::write(m_fd, bytes + total, count - total); });
}

bool PL_FileHandle::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    return transferAll(Direction::Write, count, nullptr, m_lastError, [&](std::size_t total) {
        return ::pwrite(m_fd, bytes + total, count - total, static_cast<off_t>(offset + total));
    });
}

bool PL_FileHandle::WriteUncached(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    const std::size_t direct = directWritable(m_fd, bytes, count);
    if (direct > 0 && setDirect(m_fd, true)) {
        std::size_t done = 0;
        const bool ok = Write(bytes, direct, &done);
        setDirect(m_fd, false);
        // EINVAL: the file system turned the direct write down after all; the rest goes the ordinary way.
        if (!ok && m_lastError != EINVAL) return false;
        bytes += done;
        count -= done;
    }
    return Write(bytes, count);
}

bool PL_FileHandle::Truncate(std::uint64_t size) {
    int result;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 || Fail();
}

bool PL_FileHandle::Allocate(std::uint64_t size) {
    if (size == 0) {
        return Truncate(0);
    }
    // posix_fallocate reports its error as the result, not in errno; glibc writes the blocks itself on
    // file systems without a native allocation.
    const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(size));
    if (result != 0) {
        m_lastError = result;
        return false;
    }
    return true;
}

bool PL_FileHandle::Sync() { return ::fsync(m_fd) == 0 || Fail(); }

bool PL_FileHandle::SetPermissions(unsigned mode) { return ::fchmod(m_fd, mode & 07777) == 0 || Fail(); }

bool PL_FileHandle::Permissions(unsigned* mode) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return Fail();
    }
    *mode = st.st_mode & 07777;
    return true;
}
