#pragma once

#include <cstdint>
#include <string>

#include "base/file.h"
#include "platform/file_handle.h"

// A file on disk.
//   mode 1: open an existing file for reading;
//   mode 2 or 3 (the 2 bit set): read and write, created when missing;
//   any other mode: read, created when missing.
class PL_DiskFile : public PL_File {
public:
    PL_DiskFile() = default;
    ~PL_DiskFile() override;
    PL_DiskFile(const PL_DiskFile&) = delete;
    PL_DiskFile& operator=(const PL_DiskFile&) = delete;

    bool Open(const std::string& path, int mode);
    void Close();

    // The position is clamped to the file size before it is applied.
    bool Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) override;
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
    std::uint32_t GetSize() override { return static_cast<std::uint32_t>(m_size); }
    std::uint64_t GetSize64() const { return m_size; }

    const PL_FileHandle& Handle() const { return m_file; }
    const std::string& Path() const { return m_path; }

private:
    void RefreshSize();

    std::uint64_t m_size = 0;
    std::string m_path;
    PL_FileHandle m_file;
};
