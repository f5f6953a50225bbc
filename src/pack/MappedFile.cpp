#include "pack/MappedFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "pack/PackLog.h"

namespace {

std::atomic<std::size_t> g_granularity{0};

}  // namespace

void CMappedFile::SetAllocationGranularity(std::size_t granularity) { g_granularity = granularity; }

std::size_t CMappedFile::AllocationGranularity() {
    std::size_t granularity = g_granularity;
    if (granularity == 0) {
        granularity = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }
    return granularity;
}

CMappedFile::~CMappedFile() { Destroy(); }

bool CMappedFile::Create(const std::string& name, const std::uint8_t** data, std::uint64_t offset,
                         std::uint64_t length) {
    if (!Open(name, kModeRead)) {
        return false;
    }
    return Map(data, offset, length);
}

bool CMappedFile::Map(const std::uint8_t** data, std::uint64_t offset, std::uint64_t length) {
    Unmap();
    m_data = nullptr;
    m_dataSize = 0;
    const std::uint64_t fileSize = CFileBase::Size();
    if (length == 0) {
        length = fileSize;
    }
    if (!IsOpen() || offset > fileSize || length > fileSize - offset) {
        return false;
    }
    if (length == 0) {
        // An empty file has nothing to map; its data is empty.
        static const std::uint8_t kNothing = 0;
        m_data = &kNothing;
        if (data != nullptr) {
            *data = m_data;
        }
        return true;
    }
    const std::size_t granularity = AllocationGranularity();
    const std::uint64_t viewStart = offset - offset % granularity;
    const std::size_t lead = static_cast<std::size_t>(offset - viewStart);
    const std::size_t viewLength = lead + static_cast<std::size_t>(length);
    // A view is usually read whole right after mapping, so its pages are brought in with the mapping
    // instead of one fault at a time.
    const int flags = MAP_SHARED | (m_prefault ? MAP_POPULATE : 0);
    void* view = ::mmap(nullptr, viewLength, PROT_READ, flags, Descriptor(), static_cast<off_t>(viewStart));
    if (view == MAP_FAILED) {
        log_message("CMappedFile::Map !m_lpMapData %lu", static_cast<unsigned long>(errno));
        return false;
    }
    m_viewBase = view;
    m_viewLength = viewLength;
    m_mappedOffset = offset;
    m_mappedLength = length;
    m_data = static_cast<const std::uint8_t*>(view) + lead;
    m_dataSize = static_cast<std::size_t>(length);
    if (data != nullptr) {
        *data = m_data;
    }
    return true;
}

std::size_t CMappedFile::ViewOffset() const {
    if (m_viewBase == nullptr || m_data == nullptr) {
        return 0;
    }
    return static_cast<std::size_t>(m_data - static_cast<const std::uint8_t*>(m_viewBase));
}

void CMappedFile::Link(CLZObject&& object) {
    m_object = std::move(object);
    m_data = m_object.GetBuffer();
    m_dataSize = m_object.GetSize();
}

void CMappedFile::SetData(const void* data, std::size_t size) {
    m_data = static_cast<const std::uint8_t*>(data);
    m_dataSize = size;
}

void CMappedFile::Append(const void* data, std::size_t length) {
    std::vector<std::uint8_t> joined;
    joined.reserve(m_dataSize + length);
    if (m_data != nullptr) {
        joined.insert(joined.end(), m_data, m_data + m_dataSize);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes != nullptr) {
        joined.insert(joined.end(), bytes, bytes + length);
    }
    Adopt(std::move(joined));
}

void CMappedFile::Adopt(std::vector<std::uint8_t>&& bytes) {
    m_copy = std::move(bytes);
    m_data = m_copy.data();
    m_dataSize = m_copy.size();
}

void CMappedFile::Unmap() {
    if (m_viewBase != nullptr) {
        if (::munmap(m_viewBase, m_viewLength) != 0) {
            log_message("CMappedFile::Unmap - Error");
        }
    }
    m_viewBase = nullptr;
    m_viewLength = 0;
    m_mappedOffset = 0;
    m_mappedLength = 0;
}

void CMappedFile::Destroy() {
    m_object.Clear();
    Unmap();
    std::vector<std::uint8_t>().swap(m_copy);
    Close();
    m_data = nullptr;
    m_dataSize = 0;
}
