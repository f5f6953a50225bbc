/*
 * Takes an exclusive flock on a file or folder without waiting and holds it through an open
 * descriptor. Both public entry points share one routine, which drops any earlier lock, opens,
 * locks, then checks that the path still leads to the locked file before storing the descriptor.
 * Release closes it, which lets the lock go.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How often the name may move under a new lock before the attempt gives up.
constexpr int kAttempts = 8;

// Device and inode together identify a file; a path that is gone counts as a mismatch.
bool sameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

PL_FileLockResult PL_FileLock::TryLock(const std::string& path) { return TryLockOpened(path, false); }

PL_FileLockResult PL_FileLock::TryLockFolder(const std::string& path) { return TryLockOpened(path, true); }

PL_FileLockResult PL_FileLock::TryLockOpened(const std::string& path, bool folder) {
    Release();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            m_lastError = errno;
            return PL_FileLockResult::Failed;
        }
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            m_lastError = errno;
            ::close(fd);
            return m_lastError == EWOULDBLOCK ? PL_FileLockResult::HeldElsewhere : PL_FileLockResult::Failed;
        }
        // The name may have moved between open and flock; a lock on the old file would not exclude
        // whoever opens the new one.
        if (sameFile(fd, path)) {
            m_fd = fd;
            return PL_FileLockResult::Locked;
        }
        ::close(fd);
    }
    m_lastError = EAGAIN;
    return PL_FileLockResult::Failed;
}

void PL_FileLock::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}
