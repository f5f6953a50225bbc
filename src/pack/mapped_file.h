#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/file_base.h"
#include "pack/lz_object.h"
#include "platform/file_view.h"

// A read-only view of part of a file, or of bytes that stand in for it (an unpacked object, a copy, or
// memory owned elsewhere). Data() stays valid for as long as this object holds it; Destroy or destruction
// releases everything it owns.
class CMappedFile : public CFileBase {
public:
    CMappedFile() = default;
    ~CMappedFile() override;

    // Open(name, read) then Map.
    bool Create(const std::string& name, const std::uint8_t** data = nullptr, std::uint64_t offset = 0,
                std::uint64_t length = 0);
    // Maps length bytes from offset; a length of 0 stands for the whole file. Fails when offset + length
    // exceeds the file size.
    bool Map(const std::uint8_t** data, std::uint64_t offset, std::uint64_t length);

    // Takes over an unpacked object; the data then describes its bytes.
    void Link(CLZObject&& object);
    // Points the data at memory owned by someone else.
    void SetData(const void* data, std::size_t size);
    // The data becomes an owned buffer with the old data followed by the given bytes.
    void Append(const void* data, std::size_t length);
    // The data becomes the given buffer, owned from now on.
    void Adopt(std::vector<std::uint8_t>&& bytes);

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_dataSize; }
    // Distance of the data from the start of the mapped view (the offset's remainder to the granularity).
    std::size_t ViewOffset() const { return m_view.IsMapped() ? m_view.Lead() : 0; }
    bool IsMapped() const { return m_view.IsMapped(); }

    void Destroy();

    // Views are filled in when made, since callers read all of them right away. A long-lived view of a
    // whole file that is read piece by piece turns this off and lets pages come in as they are touched.
    void SetPrefault(bool prefault) { m_prefault = prefault; }

    // Views start at multiples of the program's allocation granularity (PL_Environment's, which tests may
    // set), the same one the base library's mapped files use.
    static std::size_t AllocationGranularity();

private:
    void Unmap();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_dataSize = 0;
    std::vector<std::uint8_t> m_copy;
    PL_FileView m_view;
    CLZObject m_object;
    bool m_prefault = true;
};
