#include "patch/file_deletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/path.h"
#include "base/text.h"

PL_DeletionResult PL_DeleteInsideFolder(const std::string& folder, const std::string& relative) {
    if (!PL_Path_IsContainedRelative(relative)) {
        return PL_DeletionResult::Refused;
    }
    std::string normalized = relative;
    PL_Path_ToForwardSlashes(normalized);
    std::vector<std::string> parts;
    PL_Str_Split(normalized, "/", parts);
    std::erase_if(parts, [](const std::string& p) { return p.empty() || p == "."; });
    if (parts.empty()) {
        return PL_DeletionResult::Refused;
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return PL_DeletionResult::Failed;
    }
    // Walk the folders without following links, so the last name is looked up where it really is.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (next < 0) {
            return PL_DeletionResult::Failed;
        }
        dirFd = next;
    }
    const std::string& name = parts.back();
    struct stat st {};
    bool ok = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) {
        ok = ::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
    }
    ::close(dirFd);
    return ok ? PL_DeletionResult::Deleted : PL_DeletionResult::Failed;
}
