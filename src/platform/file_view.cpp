#include "platform/file_view.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

std::size_t PL_FileView::PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

PL_FileView::~PL_FileView() { Unmap(); }

PL_FileView::PL_FileView(PL_FileView&& other) noexcept { *this = std::move(other); }

PL_FileView& PL_FileView::operator=(PL_FileView&& other) noexcept {
    if (this != &other) {
        Unmap();
        m_view = std::exchange(other.m_view, nullptr);
        m_viewLength = std::exchange(other.m_viewLength, 0);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_lead = std::exchange(other.m_lead, 0);
        m_writable = std::exchange(other.m_writable, false);
        m_guard = std::move(other.m_guard);
    }
    return *this;
}

bool PL_FileView::Map(const PL_FileHandle& file, std::uint64_t offset, std::size_t length, std::size_t granularity,
                      PL_MapAccess access) {
    Unmap();
    std::uint64_t fileSize = 0;
    if (!file.Size(&fileSize)) {
        m_lastError = file.LastError();
        return false;
    }
    if (length == 0 || offset > fileSize || length > fileSize - offset) {
        m_lastError = EINVAL;
        return false;
    }
    if (granularity == 0 || granularity % PageSize() != 0) {
        granularity = PageSize();
    }
    const std::uint64_t viewStart = offset - offset % granularity;
    const std::size_t lead = static_cast<std::size_t>(offset - viewStart);
    const std::size_t viewLength = lead + length;
    const bool writable = access == PL_MapAccess::ReadWrite;
    int flags = MAP_SHARED;
    if (access == PL_MapAccess::ReadPrefault || access == PL_MapAccess::ReadSequential) {
        flags |= MAP_POPULATE;
    }
    void* view = ::mmap(nullptr, viewLength, writable ? PROT_READ | PROT_WRITE : PROT_READ, flags, file.Descriptor(),
                        static_cast<off_t>(viewStart));
    if (view == MAP_FAILED) {
        m_lastError = errno;
        return false;
    }
    if (access == PL_MapAccess::ReadSequential) {
        ::madvise(view, viewLength, MADV_SEQUENTIAL);
    }
    m_view = view;
    m_viewLength = viewLength;
    m_lead = lead;
    m_data = static_cast<std::uint8_t*>(view) + lead;
    m_size = length;
    m_writable = writable;
    return true;
}

bool PL_FileView::Flush() {
    if (m_view && m_writable && ::msync(m_view, m_viewLength, MS_SYNC) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool PL_FileView::GuardAgainstShrinking() {
    return m_view != nullptr && !m_writable && m_guard.Guard(m_view, m_viewLength);
}

void PL_FileView::Unmap() {
    m_guard.Release();
    if (m_view) {
        ::munmap(m_view, m_viewLength);
    }
    m_view = nullptr;
    m_viewLength = 0;
    m_data = nullptr;
    m_size = 0;
    m_lead = 0;
    m_writable = false;
}
