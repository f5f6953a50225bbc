#include "platform/disk_file.h"

#include <algorithm>

PL_DiskFile::~PL_DiskFile() { Close(); }

void PL_DiskFile::Close() {
    m_file.Close();
    m_size = 0;
    m_path.clear();
}

bool PL_DiskFile::Open(const std::string& path, int mode) {
    Close();
    m_path = path;
    PL_OpenMode openMode = PL_OpenMode::ReadCreate;
    if (mode == 1) {
        openMode = PL_OpenMode::ReadExisting;
    } else if (mode & 2) {
        openMode = PL_OpenMode::ReadWriteCreate;
    }
    if (!m_file.Open(path, openMode)) {
        return false;
    }
    RefreshSize();
    return true;
}

void PL_DiskFile::RefreshSize() {
    if (!m_file.IsOpen() || !m_file.Size(&m_size)) {
        m_size = 0;
    }
}

bool PL_DiskFile::Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) {
    if (!m_file.IsOpen()) {
        return false;
    }
    const std::uint64_t amount = std::min<std::uint64_t>(position, m_size);
    std::uint64_t result = 0;
    const bool ok = origin == kFromCurrent ? m_file.SeekFromCurrent(static_cast<std::int64_t>(amount), &result)
                                           : m_file.Seek(amount, &result);
    if (ok && newPosition) {
        *newPosition = static_cast<std::uint32_t>(result);
    }
    return ok;
}

bool PL_DiskFile::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    std::size_t done = 0;
    const bool ok = m_file.IsOpen() && m_file.Write(buffer, count, &done);
    if (written) {
        *written = static_cast<std::uint32_t>(done);
    }
    RefreshSize();
    return ok;
}

bool PL_DiskFile::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    std::size_t done = 0;
    const bool ok = m_file.IsOpen() && m_file.Read(buffer, count, &done);
    if (read) {
        *read = static_cast<std::uint32_t>(done);
    }
    return ok;
}
