#include "pack/FileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "pack/FileBase.h"

EReplaceResult File_ReplaceContents(const std::string& path, const void* data, std::size_t length) {
    const std::string target = PackPath_ToNative(path);
    const std::string temporary = target + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return EReplaceResult::kCannotCreate;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool ok = true;
    while (ok && length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return EReplaceResult::kCannotWrite;
    }
    return EReplaceResult::kDone;
}
