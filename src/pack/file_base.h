#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_handle.h"

// A file of the pack library. Open modes follow the library's callers: read an existing file, read and
// write (created when missing), or read (created when missing).
class CFileBase {
public:
    enum EOpenMode : int {
        kModeRead = 1,       // existing file only
        kModeReadWrite = 2,  // created when missing
    };

    CFileBase() = default;
    virtual ~CFileBase();
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;

    // Closes any open file first. A backslash in the name is read as a directory separator.
    bool Open(const std::string& name, int mode);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    // Writes at the current position and refreshes the kept size.
    virtual bool Write(const void* data, std::size_t length);
    // Moves to min(position, kept size) from the start.
    void Seek(std::uint64_t position);
    // Reads up to count bytes at offset, leaving the position alone; *done tells how many.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) const;
    bool Truncate(std::uint64_t size);

    std::uint64_t Size() const { return m_fileSize; }

protected:
    const PL_FileHandle& Handle() const { return m_file; }

private:
    bool RefreshSize();

    PL_FileHandle m_file;
    std::uint64_t m_fileSize = 0;
};

// The file-system form of a library path: backslashes become the native separator. Every name the pack
// library hands to the file system passes through here.
std::string PackPath_ToNative(const std::string& name);
