#pragma once
// An open file, owned: the one place where the program's file classes meet the operating system's
// descriptors. Reads and writes loop until done, retrying interrupted calls; sizes are 64-bit.

#include <cstddef>
#include <cstdint>
#include <string>

// Memory aligned to this suits direct I/O on every file system (their alignment is at most a page).
constexpr std::size_t kPL_UncachedWriteAlignment = 4096;

enum class PL_OpenMode {
    ReadExisting,     // read; the file must exist
    ReadWriteCreate,  // read and write; created when missing
    ReadCreate,       // read; created (empty) when missing
};

class PL_FileHandle {
public:
    PL_FileHandle() = default;
    ~PL_FileHandle();
    PL_FileHandle(PL_FileHandle&& other) noexcept;
    PL_FileHandle& operator=(PL_FileHandle&& other) noexcept;
    PL_FileHandle(const PL_FileHandle&) = delete;
    PL_FileHandle& operator=(const PL_FileHandle&) = delete;

    // Closes any file held first. Only regular files open for reading (a folder is not a file).
    bool Open(const std::string& path, PL_OpenMode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Size(std::uint64_t* size) const;
    // 100 ns units since 1601-01-01 UTC, the unit the CRC lists carry.
    bool LastWriteTime(std::uint64_t* fileTime) const;

    // Moves the position; SeekFromCurrent takes a signed distance.
    bool Seek(std::uint64_t position, std::uint64_t* newPosition = nullptr);
    bool SeekFromCurrent(std::int64_t distance, std::uint64_t* newPosition = nullptr);

    // Reads up to count bytes; fewer only at the end of the file. False on an error.
    bool Read(void* buffer, std::size_t count, std::size_t* done);
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* done) const;
    // Writes all bytes or fails; *done (optional) tells how many reached the file.
    bool Write(const void* buffer, std::size_t count, std::size_t* done = nullptr);
    bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);
    // Writes all bytes like Write, sending as much as the file system's direct-I/O alignment allows
    // straight to the disk instead of through the page cache: large installs then neither evict what
    // the player has cached nor leave the closing sync much to do. The rest (an unaligned tail, or all
    // of it where the file system, the buffer or the position does not allow direct I/O) is written
    // the ordinary way. A buffer aligned to kPL_UncachedWriteAlignment suits every file system.
    bool WriteUncached(const void* buffer, std::size_t count);

    bool Truncate(std::uint64_t size);
    // Gives the file its size with the blocks reserved on disk, so that writing through a mapping of it
    // cannot meet a full disk (which would end the process with SIGBUS instead of failing a call).
    bool Allocate(std::uint64_t size);
    // Makes the contents durable; a file that must survive a power loss is synced before it is renamed
    // into place.
    bool Sync();
    bool SetPermissions(unsigned mode);
    bool Permissions(unsigned* mode) const;

    // The errno of the last failed call on this handle, for log lines.
    int LastError() const { return m_lastError; }
    // For the platform layer's own mapping and replacement code.
    int Descriptor() const { return m_fd; }
    // Takes ownership of an open descriptor.
    void Adopt(int fd) {
        Close();
        m_fd = fd;
    }
    // Gives up ownership: the descriptor stays open and is the caller's.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    bool Fail() const;

    int m_fd = -1;
    mutable int m_lastError = 0;
};

// FILETIME units (100 ns since 1601) and the seconds-and-nanoseconds of the Unix epoch.
std::uint64_t PL_FileTime_FromUnix(std::int64_t seconds, long nanoseconds);
void PL_FileTime_ToUnix(std::uint64_t fileTime, std::int64_t* seconds, long* nanoseconds);
