#include "pack/file_base.h"

#include <algorithm>

#include "base/path.h"

std::string PackPath_ToNative(const std::string& name) { return PL_Path_ToNative(name); }

namespace {

PL_OpenMode OpenModeOf(int mode) {
    switch (mode) {
        case CFileBase::kModeRead: return PL_OpenMode::ReadExisting;
        case CFileBase::kModeReadWrite: return PL_OpenMode::ReadWriteCreate;
        default: return PL_OpenMode::ReadCreate;
    }
}

}  // namespace

CFileBase::~CFileBase() { Close(); }

bool CFileBase::Open(const std::string& name, int mode) {
    Close();
    if (!m_file.Open(PackPath_ToNative(name), OpenModeOf(mode))) {
        return false;
    }
    if (!RefreshSize()) {
        Close();
        return false;
    }
    return true;
}

void CFileBase::Close() {
    m_file.Close();
    m_fileSize = 0;
}

bool CFileBase::RefreshSize() { return m_file.Size(&m_fileSize); }

bool CFileBase::Write(const void* data, std::size_t length) {
    if (!m_file.IsOpen()) {
        return false;
    }
    const bool written = m_file.Write(data, length);
    // The kept size follows the file even after a partial write.
    return RefreshSize() && written;
}

void CFileBase::Seek(std::uint64_t position) {
    if (m_file.IsOpen()) {
        m_file.Seek(std::min(position, m_fileSize));
    }
}

bool CFileBase::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) const {
    return m_file.IsOpen() && m_file.ReadAt(offset, buffer, count, done);
}

bool CFileBase::Truncate(std::uint64_t size) {
    if (!m_file.IsOpen() || !m_file.Truncate(size)) {
        return false;
    }
    return RefreshSize();
}
