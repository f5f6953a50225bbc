/*
 * Wraps a POSIX descriptor together with a cached size, which Open and Write refresh and Seek uses
 * as its limit. Open closes whatever was open before, so one object can serve several files in
 * turn. Read and Write repeat the system call until the full count is moved, an error occurs or
 * the file ends.
 */
#include "base/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

PL_DiskFile::~PL_DiskFile() { Close(); }

void PL_DiskFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_size = 0;
    m_mode = 0;
    m_path.clear();
}

bool PL_DiskFile::Open(const std::string& path, int mode) {
    Close();
    m_path = path;
    m_mode = mode;
    int flags = O_CLOEXEC;
    // Only mode 1 requires the file to exist. Any other mode creates it if absent, writable when
    // bit 2 is set (2 or 3, for instance). Existing contents are never truncated.
    if (mode == 1) {
        flags |= O_RDONLY;
    } else if (mode & 2) {
        flags |= O_RDWR | O_CREAT;
    } else {
        flags |= O_RDONLY | O_CREAT;
    }
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0) {
        return false;
    }
    RefreshSize();
    return true;
}

void PL_DiskFile::RefreshSize() {
    struct stat st {};
    m_size = (m_fd >= 0 && ::fstat(m_fd, &st) == 0) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool PL_DiskFile::Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) {
    if (m_fd < 0) {
        return false;
    }
    // Limits the distance to the cached size: in a 100-byte file, position 150 from the start
    // lands at 100.
    const off_t amount = static_cast<off_t>(std::min<std::uint64_t>(position, m_size));
    const off_t result = ::lseek(m_fd, amount, origin == kFromCurrent ? SEEK_CUR : SEEK_SET);
    if (result < 0) {
        return false;
    }
    if (newPosition) {
        *newPosition = static_cast<std::uint32_t>(result);
    }
    return true;
}

bool PL_DiskFile::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    std::uint32_t done = 0;
    bool ok = m_fd >= 0;
    const auto* p = static_cast<const char*>(buffer);
    while (ok && done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, otherwise the loop could spin without progress.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    if (written) {
        *written = done;
    }
    // Refreshed after a failure as well, since part of the data may have been written.
    RefreshSize();
    return ok;
}

bool PL_DiskFile::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    std::uint32_t done = 0;
    bool ok = m_fd >= 0;
    auto* p = static_cast<char*>(buffer);
    while (ok && done < count) {
        const ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;  // end of file
        done += static_cast<std::uint32_t>(n);
    }
    if (read) {
        *read = done;
    }
    // Reaching the end early still returns true; the caller must compare *read with count.
    return ok;
}
