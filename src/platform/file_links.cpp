/*
 * Reads a symbolic link's text and swaps a new link in under a name that may already be taken.
 */
#include "platform/file_links.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

bool PL_Link_Read(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        // readlink cuts a long target without telling, so a full buffer counts as possibly cut:
        // 256 bytes in 256 retry with 512, while 255 are complete.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool PL_Link_Replace(const std::string& path, const std::string& target, int* error) {
    const std::string temporary = path + ".swarmfix-link";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before the unlink below, which may overwrite errno.
        if (error) *error = errno;
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
