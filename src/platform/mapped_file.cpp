#include "platform/mapped_file.h"

#include <algorithm>
#include <cstring>

#include "base/environment.h"
#include "base/log.h"

PL_MappedFile::~PL_MappedFile() { Close(); }

bool PL_MappedFile::Open(const std::string& path, int mode) {
    auto file = std::make_shared<PL_DiskFile>();
    if (!file->Open(path, mode)) {
        return false;
    }
    if (file->GetSize64() > UINT32_MAX) {
        return false;
    }
    const bool mapped = Map(file, 0, file->GetSize());
    m_diskFile.reset();  // the mapping keeps the contents available
    return mapped;
}

bool PL_MappedFile::Map(std::shared_ptr<PL_DiskFile> file, std::uint64_t offset, std::uint32_t length, Access access) {
    Close();
    if (!file || offset + length > file->GetSize64()) {
        return false;
    }
    const PL_MapAccess mapAccess =
        access == Access::Sequential ? PL_MapAccess::ReadSequential : PL_MapAccess::ReadRandom;
    if (!m_view.Map(file->Handle(), offset, length, PL_Environment::CurrentAllocationGranularity(), mapAccess)) {
        // An empty range cannot be mapped either; the view reports it as EINVAL.
        PL_Log(PL_LogLevel::Error, "MAP_VIEW_OF_FILE_ERROR(diskFile=%s, errno=%lu)", file->Path(),
               static_cast<unsigned long>(m_view.LastError()));
        return false;
    }
    m_size = length;
    m_position = 0;
    m_diskFile = std::move(file);
    return true;
}

void PL_MappedFile::Close() {
    m_view.Unmap();
    m_position = 0;
    m_size = 0;
    m_diskFile.reset();
}

bool PL_MappedFile::Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) {
    std::uint64_t target = origin == kFromCurrent ? std::uint64_t{m_position} + position : position;
    m_position = static_cast<std::uint32_t>(std::min<std::uint64_t>(target, m_size));
    if (newPosition) {
        *newPosition = m_position;
    }
    return true;
}

bool PL_MappedFile::Write(const void*, std::uint32_t, std::uint32_t* written) {
    if (written) {
        *written = 0;
    }
    return false;
}

bool PL_MappedFile::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
    if (std::uint64_t{m_position} + count > m_size || (count && !Data())) {
        if (read) *read = 0;
        return false;
    }
    if (count) {
        std::memcpy(buffer, Data() + m_position, count);
    }
    m_position += count;
    if (read) {
        *read = count;
    }
    return true;
}
