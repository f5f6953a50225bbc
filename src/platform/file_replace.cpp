#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace {

constexpr std::string_view kTemporaryMark = ".swarmfix-";
constexpr std::size_t kTemporaryRandomChars = 6;  // the XXXXXX that mkostemp fills from [A-Za-z0-9]

// The target name of a writer's temporary file name, or "" when the name is not one.
std::string targetOfTemporary(const std::string& name) {
    const std::size_t tail = kTemporaryMark.size() + kTemporaryRandomChars;
    if (name.size() <= tail) return {};
    const std::size_t mark = name.size() - tail;
    if (name.compare(mark, kTemporaryMark.size(), kTemporaryMark) != 0) return {};
    for (std::size_t i = mark + kTemporaryMark.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    }
    return name.substr(0, mark);
}

// The process's file-creation mask, read once while the program is still single-threaded: asking for it
// means setting it, which would race with other threads creating files.
const mode_t g_umask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

}  // namespace

PL_ReplacingWriter::~PL_ReplacingWriter() { Abandon(); }

bool PL_ReplacingWriter::Fail(int error) {
    m_lastError = error;
    Abandon();
    return false;
}

bool PL_ReplacingWriter::Begin(const std::string& target) {
    Abandon();
    m_target = target;
    m_targetIsFolder = false;
    m_replacedSize = 0;
    // The temporary file stays locked until it is renamed or removed: a patcher sweeping leftovers of
    // killed writers (another user's, in the same folder) then leaves it alone. A sweep that took the
    // file between its creation and the lock has unlinked it; another one is made then.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        m_temporary = target + std::string(kTemporaryMark) + "XXXXXX";
        fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            m_lastError = errno;
            m_temporary.clear();
            return false;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        struct stat made;
        if (::fstat(fd, &made) == 0 && made.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        m_lastError = ENOENT;
        m_temporary.clear();
        return false;
    }
    m_file.Adopt(fd);
    // mkostemp makes the file private (0600). A link at the target is replaced, not followed, so only a
    // regular file lends its bits.
    struct stat replaced;
    const bool found = ::lstat(target.c_str(), &replaced) == 0;
    const bool keep = found && S_ISREG(replaced.st_mode);
    m_targetIsFolder = found && S_ISDIR(replaced.st_mode);
    m_replacedSize = keep ? static_cast<std::uint64_t>(replaced.st_size) : 0;
    m_file.SetPermissions(keep ? replaced.st_mode & 0777 : 0666 & ~g_umask);
    return true;
}

bool PL_ReplacingWriter::AddExecute() {
    unsigned mode = 0;
    if (!m_file.Permissions(&mode) || !m_file.SetPermissions(mode | (mode & 0444) >> 2)) {
        return Fail(m_file.LastError());
    }
    return true;
}

bool PL_ReplacingWriter::WriteContentsOf(const std::string& source) {
    PL_FileHandle in;
    if (!in.Open(source, PL_OpenMode::ReadExisting)) {
        return Fail(in.LastError());
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(buffer.data(), buffer.size(), &got)) {
            return Fail(in.LastError());
        }
        if (got == 0) return true;
        if (!Write(buffer.data(), got)) return false;
    }
}

bool PL_ReplacingWriter::Write(const void* data, std::size_t length) {
    if (!m_file.IsOpen()) {
        m_lastError = EBADF;
        return false;
    }
    return m_file.Write(data, length) || Fail(m_file.LastError());
}

bool PL_ReplacingWriter::WriteUncached(const void* data, std::size_t length) {
    if (!m_file.IsOpen()) {
        m_lastError = EBADF;
        return false;
    }
    return m_file.WriteUncached(data, length) || Fail(m_file.LastError());
}

bool PL_ReplacingWriter::Commit(PL_Durability durability) { return Commit(durability, nullptr); }

bool PL_ReplacingWriter::Commit(PL_Durability durability, PL_FileHandle* replaced) {
    if (replaced) replaced->Close();
    if (!m_file.IsOpen()) {
        m_lastError = EBADF;
        return false;
    }
    if (durability == PL_Durability::SyncNow && !m_file.Sync()) {
        return Fail(m_file.LastError());
    }
    if (replaced) {
        // Never a link's target, and never a wait on a FIFO that happens to carry the name.
        const int fd = ::open(m_target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            replaced->Adopt(fd);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        if (replaced) replaced->Close();
        return Fail(error);
    }
    // Closed (and unlocked) only now that it has its name: a sweep cannot take it before the rename.
    m_file.Close();
    m_temporary.clear();
    if (durability == PL_Durability::SyncNow) {
        // The rename itself is durable only once the folder's entry is on disk.
        PL_FileSystem_SyncFolder(PL_FileSystem_FolderOf(m_target));
    }
    return true;
}

void PL_ReplacingWriter::Abandon() {
    m_file.Close();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

int PL_ReplacingWriter_RemoveLeftovers(const std::string& folder,
                                       const std::function<bool(const std::string& targetName)>& isOurs) {
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> leftovers;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string target = targetOfTemporary(name);
        if (!target.empty() && isOurs(target)) leftovers.push_back(name);
    }
    int removed = 0;
    for (const std::string& name : leftovers) {
        // Only a regular file that no writer holds locked (one that cannot be opened to tell stays).
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);  // closes dirFd too
    return removed;
}

bool PL_File_ReplaceContents(const std::string& path, const void* data, std::size_t length, int* error) {
    PL_ReplacingWriter writer;
    const bool ok = writer.Begin(path) && writer.Write(data, length) && writer.Commit();
    if (!ok && error) {
        *error = writer.LastError();
    }
    return ok;
}

bool PL_File_CopyReplacing(const std::string& source, const std::string& target, int* error) {
    PL_FileHandle in;
    unsigned mode = 0;
    if (!in.Open(source, PL_OpenMode::ReadExisting) || !in.Permissions(&mode)) {
        if (error) *error = in.LastError();
        return false;
    }
    PL_ReplacingWriter writer;
    if (!writer.Begin(target)) {
        if (error) *error = writer.LastError();
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(buffer.data(), buffer.size(), &got)) {
            if (error) *error = in.LastError();
            return false;  // the writer abandons its temporary file
        }
        if (got == 0) break;
        if (!writer.Write(buffer.data(), got)) {
            if (error) *error = writer.LastError();
            return false;
        }
    }
    if (!writer.File().SetPermissions(mode) || !writer.Commit()) {
        if (error) *error = writer.LastError() ? writer.LastError() : writer.File().LastError();
        return false;
    }
    return true;
}
