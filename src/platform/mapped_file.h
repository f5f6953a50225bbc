#pragma once
// A read-only memory mapping of a byte range of a disk file.

#include <cstdint>
#include <memory>
#include <string>

#include "base/file.h"
#include "platform/disk_file.h"
#include "platform/file_view.h"

class PL_MappedFile : public PL_File {
public:
    enum class Access { Random, Sequential };

    PL_MappedFile() = default;
    ~PL_MappedFile() override;
    PL_MappedFile(const PL_MappedFile&) = delete;
    PL_MappedFile& operator=(const PL_MappedFile&) = delete;

    // Opens the file with the mode, maps all of it and lets the disk file go again.
    bool Open(const std::string& path, int mode);
    // Maps [offset, offset + length) of the file at the environment's allocation granularity. Sequential
    // access asks the system to read ahead and to fill the page tables at once, for a single pass.
    bool Map(std::shared_ptr<PL_DiskFile> file, std::uint64_t offset, std::uint32_t length,
             Access access = Access::Random);
    void Close();

    bool Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) override;
    // The mapping is read-only: writing always fails.
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
    std::uint32_t GetSize() override { return m_size; }

    const unsigned char* Data() const { return m_view.Data(); }

private:
    PL_FileView m_view;
    std::uint32_t m_position = 0;
    std::uint32_t m_size = 0;
    std::shared_ptr<PL_DiskFile> m_diskFile;
};
