#include "pack/FileBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::string PackPath_ToNative(const std::string& name) {
    std::string native = name;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

CFileBase::~CFileBase() { Close(); }

bool CFileBase::Open(const std::string& name, int mode) {
    Close();
    m_fileName = name;
    m_mode = mode;
    int flags = O_RDONLY | O_CLOEXEC;
    if (mode == kModeReadWrite) {
        flags = O_RDWR | O_CREAT | O_CLOEXEC;
    } else if (mode != kModeRead) {
        flags = O_RDONLY | O_CREAT | O_CLOEXEC;
    }
    std::string native = PackPath_ToNative(name);
    do {
        m_fd = ::open(native.c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        return false;
    }
    if (!RefreshSize()) {
        Close();
        return false;
    }
    return true;
}

void CFileBase::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_fileSize = 0;
}

bool CFileBase::RefreshSize() {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        return false;
    }
    m_fileSize = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool CFileBase::Write(const void* data, std::size_t length) {
    if (m_fd < 0) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        ssize_t written = ::write(m_fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            RefreshSize();
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return RefreshSize();
}

void CFileBase::Seek(std::uint64_t position) {
    if (m_fd < 0) {
        return;
    }
    ::lseek(m_fd, static_cast<off_t>(std::min(position, m_fileSize)), SEEK_SET);
}
