#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform/file_handle.h"

namespace {

void fill(const struct stat& st, PL_FileStatus* status) {
    status->isRegular = S_ISREG(st.st_mode);
    status->isDirectory = S_ISDIR(st.st_mode);
    status->isLink = S_ISLNK(st.st_mode);
    status->size = static_cast<std::uint64_t>(st.st_size);
    status->lastWriteTime = PL_FileTime_FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    status->permissions = st.st_mode & 07777;
    status->device = static_cast<std::uint64_t>(st.st_dev);
}

// With flags 0 a link is followed, so isLink can come out true only with AT_SYMLINK_NOFOLLOW. On
// failure *status keeps its old contents.
bool statusWith(int flags, const std::string& path, PL_FileStatus* status, int* error) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, flags) != 0) {
        if (error) *error = errno;
        return false;
    }
    fill(st, status);
    return true;
}

}  // namespace

bool PL_FileSystem_Status(const std::string& path, PL_FileStatus* status, int* error) {
    return statusWith(0, path, status, error);
}

bool PL_FileSystem_StatusNoFollow(const std::string& path, PL_FileStatus* status, int* error) {
    return statusWith(AT_SYMLINK_NOFOLLOW, path, status, error);
}

bool PL_FileSystem_Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool PL_File_SetLastWriteTime(const std::string& path, std::uint64_t fileTime) {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    PL_FileTime_ToUnix(fileTime, &seconds, &nanoseconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool PL_File_Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PL_File_Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool PL_Dir_RemoveIfEmpty(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool PL_Dir_Create(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    // A folder that already exists counts as success, and so does a link to one, since stat
    // follows it. errno is tested first because stat may change it.
    struct stat st {};
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PL_Dir_SetCurrent(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::vector<std::string> PL_Dir_RegularFiles(const std::string& folder) {
    std::vector<std::string> names;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    // Once fdopendir succeeds the stream owns fd, and closedir closes it; only this failure path
    // has to close it directly.
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // Looked up relative to the open folder, so the current directory does not matter. Links
        // are not followed and are left out, as are entries that vanish during the listing.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

std::uint64_t PL_FileSystem_Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return PL_FileTime_FromUnix(now.tv_sec, now.tv_nsec);
}

std::string PL_Dir_Current() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result is never empty for a
// path without a doubled leading slash or with one.
std::string PL_FileSystem_FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool PL_FileSystem_SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Counts the blocks open to unprivileged users, in units of f_frsize; the count is widened to 64
// bits before multiplying.
bool PL_FileSystem_FreeBytes(const std::string& path, std::uint64_t* bytes) {
    struct statvfs info {};
    if (::statvfs(path.empty() ? "." : path.c_str(), &info) != 0) {
        return false;
    }
    *bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool PL_File_AddExecute(const std::string& path) {
    // A link at the path makes the open fail, and a FIFO there cannot block it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const mode_t mode = st.st_mode & 0777;
    // Each read bit is copied two places down to its execute bit: 0640 gives 0440 >> 2 = 0110,
    // hence 0750.
    const mode_t wanted = mode | (mode & 0444) >> 2;
    if (ok && wanted != mode) {
        ok = ::fchmod(fd, wanted) == 0;
    }
    ::close(fd);
    return ok;
}

bool PL_FileSystem_SyncAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    // close may overwrite errno, so the value syncfs left is put back for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// Walks down one part at a time, each opened relative to the folder before it, so a link among the
// intermediate parts makes the call fail instead of leading elsewhere. The folder argument itself
// may be a link.
PL_RemoveInsideResult PL_FileSystem_RemoveInside(const std::string& folder, const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return PL_RemoveInsideResult::Failed;
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return PL_RemoveInsideResult::Failed;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (next < 0) {
            return PL_RemoveInsideResult::Failed;
        }
        dirFd = next;
    }
    const std::string& name = parts.back();
    struct stat st {};
    bool ok = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) {
        // A link is removed itself, not what it points to, and a folder goes only when it is
        // empty.
        ok = ::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
    }
    ::close(dirFd);
    return ok ? PL_RemoveInsideResult::Removed : PL_RemoveInsideResult::Failed;
}

// A path that does not exist yet is answered by its nearest existing ancestor: with only "/a"
// present, "/a/b/c" tries "/a/b", then "/a".
std::size_t PL_FileSystem_NameMax(const std::string& path) {
    std::string existing = path.empty() ? "." : path;
    for (;;) {
        // pathconf also returns -1 for "no limit" without touching errno; clearing it first keeps
        // a stale ENOENT from passing for a missing path.
        errno = 0;
        const long max = ::pathconf(existing.c_str(), _PC_NAME_MAX);
        if (max > 0) {
            return static_cast<std::size_t>(max);
        }
        const std::size_t slash = existing.find_last_of('/');
        if (errno != ENOENT || existing == "/" || existing == ".") {
            return 255;
        }
        existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
    }
}
