/*
 * Gives read-only access to a range of a file through a memory mapping, with a position that moves
 * like a file's. Open goes through Map, which drops the former mapping first and fills the fields
 * only after mmap has succeeded, so a failed Map leaves the object empty. Seek and Read then work
 * within those fields until Close clears them.
 */
#include "base/mapped_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/environment.h"
#include "base/log.h"

PL_MappedFile::~PL_MappedFile() { Close(); }

bool PL_MappedFile::Open(const std::string& path, int mode) {
    auto file = std::make_shared<PL_DiskFile>();
    if (!file->Open(path, mode)) {
        return false;
    }
    // Map takes a 32-bit length, so a file of 4 GiB or more is refused instead of being mapped in
    // part.
    if (file->GetSize64() > UINT32_MAX) {
        return false;
    }
    const bool mapped = Map(file, 0, file->GetSize());
    m_diskFile.reset();  // the mapping keeps the contents available
    return mapped;
}

bool PL_MappedFile::Map(std::shared_ptr<PL_DiskFile> file, std::uint64_t offset, std::uint32_t length,
                        Access access) {
    // The parameter holds its own reference, so the file survives this even if m_diskFile was the
    // same one.
    Close();
    if (!file || offset + length > file->GetSize64()) {
        return false;
    }
    if (offset + length == 0) {
        // An empty range cannot be mapped.
        PL_Log_Print(1024, -1, __FILE__, __LINE__, "PL_MappedFile::Map", "CREATE_FILE_MAPPING_ERROR(diskFile=%s, errno=%lu)",
                     file->Path(), static_cast<unsigned long>(EINVAL));
        return false;
    }
    const std::uint64_t granularity = PL_Environment::CurrentAllocationGranularity();
    // mmap needs an aligned file offset, so the view starts delta bytes early and m_data skips
    // them. With a granularity of 4096, offset 10000 and length 500 give delta 1808 and a view of
    // 2308 bytes from offset 8192.
    const std::uint64_t delta = offset % granularity;
    const size_t viewLength = static_cast<size_t>(length + delta);
    int flags = MAP_SHARED;
    if (access == Access::Sequential) {
        flags |= MAP_POPULATE;
    }
    // The view length is 0 only for an empty range at an aligned offset; that counts as a failure
    // without calling mmap, so errno is not set and EINVAL is reported.
    void* view = viewLength ? ::mmap(nullptr, viewLength, PROT_READ, flags, file->Handle(),
                                     static_cast<off_t>(offset - delta))
                            : MAP_FAILED;
    if (view == MAP_FAILED) {
        const int error = viewLength ? errno : EINVAL;
        PL_Log_Print(1024, -1, __FILE__, __LINE__, "PL_MappedFile::Map", "MAP_VIEW_OF_FILE_ERROR(diskFile=%s, errno=%lu)",
                     file->Path(), static_cast<unsigned long>(error));
        return false;
    }
    if (access == Access::Sequential) {
        ::madvise(view, viewLength, MADV_SEQUENTIAL);
    }
    // munmap needs the start and length of the whole view, so they are kept apart from m_data and
    // m_size, which describe the requested range.
    m_view = view;
    m_viewLength = viewLength;
    m_data = static_cast<const unsigned char*>(view) + delta;
    m_size = length;
    m_position = 0;
    m_diskFile = std::move(file);
    return true;
}

void PL_MappedFile::Close() {
    if (m_view) {
        ::munmap(m_view, m_viewLength);
    }
    m_view = nullptr;
    m_viewLength = 0;
    m_data = nullptr;
    m_position = 0;
    m_size = 0;
    m_diskFile.reset();
}

bool PL_MappedFile::Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) {
    // Added in 64 bits so the sum cannot wrap, then limited to the end: from position 90 of 100,
    // moving by 20 gives 100.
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
    // A read is all or nothing: at position 90 of 100, asking for 20 bytes copies none and leaves
    // the position alone. A count of 0 succeeds even without a mapping.
    if (std::uint64_t{m_position} + count > m_size || (count && !m_data)) {
        if (read) *read = 0;
        return false;
    }
    if (count) {
        std::memcpy(buffer, m_data + m_position, count);
    }
    m_position += count;
    if (read) {
        *read = count;
    }
    return true;
}
