#include "pack/mapped_file.h"

#include <utility>

#include "base/environment.h"
#include "pack/pack_log.h"

std::size_t CMappedFile::AllocationGranularity() { return PL_Environment::CurrentAllocationGranularity(); }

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
    // A view is usually read whole right after mapping, so its pages are brought in with the mapping
    // instead of one fault at a time.
    const PL_MapAccess access = m_prefault ? PL_MapAccess::ReadPrefault : PL_MapAccess::ReadRandom;
    if (!m_view.Map(Handle(), offset, static_cast<std::size_t>(length), AllocationGranularity(), access)) {
        log_message("CMappedFile::Map !m_lpMapData %lu", static_cast<unsigned long>(m_view.LastError()));
        return false;
    }
    m_data = m_view.Data();
    m_dataSize = m_view.Size();
    if (data != nullptr) {
        *data = m_data;
    }
    return true;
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

void CMappedFile::Unmap() { m_view.Unmap(); }

void CMappedFile::Destroy() {
    m_object.Clear();
    Unmap();
    std::vector<std::uint8_t>().swap(m_copy);
    Close();
    m_data = nullptr;
    m_dataSize = 0;
}
