#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_handle.h"

namespace {

// The plain way, for file systems and kernels that refuse copy_file_range between these two files.
bool copyByReading(int in, int out, std::uint64_t from, std::uint64_t length) {
    std::vector<char> buffer(1 << 20);
    while (from < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - from));
        const ssize_t got = ::pread(in, buffer.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;  // a source that shrank meanwhile: what is there was copied
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t put = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(got) - done,
                                         static_cast<off_t>(from + done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += static_cast<std::size_t>(put);
        }
        from += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

bool PL_File_CopyPrefix(const std::string& source, const std::string& target, std::uint64_t length, int* error) {
    PL_FileHandle in, out;
    std::uint64_t size = 0;
    const auto fail = [error](int code) {
        if (error) *error = code;
        return false;
    };
    if (!in.Open(source, PL_OpenMode::ReadExisting) || !in.Size(&size)) return fail(in.LastError());
    const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno);
    out.Adopt(fd);
    length = std::min(length, size);
    loff_t inOffset = 0, outOffset = 0;
    while (static_cast<std::uint64_t>(inOffset) < length) {
        const ssize_t copied =
            ::copy_file_range(in.Descriptor(), &inOffset, fd, &outOffset,
                              static_cast<std::size_t>(length - static_cast<std::uint64_t>(inOffset)), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            if (!copyByReading(in.Descriptor(), fd, static_cast<std::uint64_t>(inOffset), length)) return fail(errno);
            break;
        }
        if (copied < 0) return fail(errno);
        if (copied == 0) break;
    }
    return true;
}
