#include "platform/dir_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/error_list.h"
#include "base/path.h"

namespace {

constexpr int kRemoveErrorCode = 69;

using FileIds = std::vector<std::pair<dev_t, ino_t>>;

bool kept(const FileIds& keep, const struct stat& st) {
    for (const auto& id : keep) {
        if (id.first == st.st_dev && id.second == st.st_ino) return true;
    }
    return false;
}

// Empties the folder open as dirFd (its path is folderPath, for messages) and closes dirFd; files in
// keep stay, and so do the folders that hold them.
void removeContents(int dirFd, const std::string& folderPath, const FileIds& keep, PL_ErrorList* errors) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = PL_Path_Join(folderPath, name);
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        if (kept(keep, st)) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int childFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                removeContents(childFd, path, keep, errors);
            }
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errors && keep.empty()) {
                errors->AddFormat(kRemoveErrorCode, "REMOVE_DIRECTORY_ERROR(dir='%s', errorCode=%d)", path, errno);
            }
            continue;
        }
        const bool readOnly = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
        if (readOnly || ::unlinkat(dirFd, name.c_str(), 0) != 0) {
            if (errors) {
                errors->AddFormat(kRemoveErrorCode, "DELETE_FILE_ERROR(filePath='%s', errorCode=%d)", path,
                                  readOnly ? EACCES : errno);
            }
        }
    }
    ::closedir(dir);
}

}  // namespace

bool PL_Dir_RemoveTree(const std::string& folder, PL_ErrorList* errors) {
    return PL_Dir_RemoveTreeKeeping(folder, {}, errors);
}

bool PL_Dir_RemoveTreeKeeping(const std::string& folder, const std::vector<std::string>& keepFiles,
                              PL_ErrorList* errors) {
    FileIds keep;
    for (const std::string& file : keepFiles) {
        struct stat st {};
        if (!file.empty() && ::stat(file.c_str(), &st) == 0) keep.emplace_back(st.st_dev, st.st_ino);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errors) {
            errors->Add(kRemoveErrorCode, "NO_FILES");
        }
        return false;
    }
    removeContents(fd, folder, keep, errors);
    if (::rmdir(folder.c_str()) != 0 && errors && keep.empty()) {
        errors->AddFormat(kRemoveErrorCode, "REMOVE_DIRECTORY_ERROR(dir='%s', errorCode=%d)", folder, errno);
    }
    return true;
}
