#pragma once
// Reads single entries of the ZIP archive appended to an executable. The archive's offsets count from
// its own first byte, so the reader finds the end record, derives where the archive begins, and reads
// entries relative to that. Stored and deflated entries; no ZIP64, encryption or data descriptors.
// Every size and offset read from the file is checked against the file before it is used.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"

// Largest entry read into memory. The archive holds settings, texts and skin images; this is the same
// bound the HTTP client puts on a fetched document, kept here because the archive stands beside the
// network layer, not on it. A directory may announce any size up to 4 GiB, so the bound comes before
// any memory is reserved.
constexpr std::uint32_t kPL_ArchiveMaxEntryBytes = std::uint32_t{64} << 20;

class PL_SfxZipReader {
public:
    PL_SfxZipReader() = default;
    ~PL_SfxZipReader() { Close(); }
    PL_SfxZipReader(const PL_SfxZipReader&) = delete;
    PL_SfxZipReader& operator=(const PL_SfxZipReader&) = delete;

    // Closes anything open, opens the file and reads its central directory.
    bool Open(const std::string& path);
    void Close();

    // Index of the first entry whose stored name the wanted name begins with, compared over the stored
    // name's length, or -1. Names are compared as UTF-8 bytes, ignoring ASCII letter case, with slash and
    // backslash equal (writers on Windows store either). Folder entries (names ending in a separator)
    // and empty names name no file and never match.
    int Find(std::string_view name) const;
    // Uncompressed size from the central directory; 0 for an invalid index or a closed reader.
    std::uint32_t GetSize(int index) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    std::string_view GetName(int index) const;

    // Writes the entry's contents into destination, which holds GetSize(index) bytes.
    bool Extract(int index, void* destination);
    // Reads the entry into out; the size is checked against kPL_ArchiveMaxEntryBytes and against what
    // the file can hold before any memory is reserved.
    bool ExtractToString(int index, std::string& out);

    std::int64_t BaseOffset() const { return m_base; }

private:
    struct EntryData {
        std::uint16_t method = 0;
        std::uint64_t dataOffset = 0;  // file position of the entry's data
        std::uint32_t compressedSize = 0;
    };
    bool FindEndRecord(std::uint64_t& position);
    bool ReadAt(std::uint64_t position, void* buffer, size_t count);
    bool LocateData(int index, EntryData& data);
    bool Inflate(const EntryData& data, unsigned char* destination, std::uint32_t size);

    std::string m_path;
    PL_FileHandle m_file;
    std::uint64_t m_fileSize = 0;
    std::vector<unsigned char> m_directory;
    std::vector<size_t> m_entries;  // offset of each central record inside m_directory
    std::int64_t m_base = 0;
};
