#include "archive/sfx_zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/path.h"

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr std::uint64_t kMaxCommentSearch = 65535;
// A deflate stream cannot expand by more than about 1032:1; a larger announced size is a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint16_t le16(const unsigned char* p) { return PL_Bytes_ReadLe16(p); }
std::uint32_t le32(const unsigned char* p) { return PL_Bytes_ReadLe32(p); }

// Same length assumed. Only ASCII letters fold, so the bytes of a multibyte UTF-8 character compare
// exactly.
bool namesMatch(std::string_view stored, std::string_view wanted) {
    // Backslashes become the native separator and capitals become small, so "Data\A.XML" and
    // "data/a.xml" match where the separator is a slash.
    const auto fold = [](char c) {
        if (c == '\\') return kPL_PathSeparator;
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        if (fold(stored[i]) != fold(wanted[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool PL_SfxZipReader::ReadAt(std::uint64_t position, void* buffer, size_t count) {
    if (!m_file.IsOpen() || position > m_fileSize || count > m_fileSize - position) {
        return false;
    }
    std::size_t done = 0;
    return m_file.ReadAt(position, buffer, count, &done) && done == count;
}

void PL_SfxZipReader::Close() {
    m_file.Close();
    m_fileSize = 0;
    m_directory.clear();
    m_entries.clear();
    m_base = 0;
}

bool PL_SfxZipReader::FindEndRecord(std::uint64_t& position) {
    unsigned char record[kEndSize];
    // Without an archive comment the end record is exactly the last 22 bytes, so this one read
    // settles the common case.
    if (m_fileSize >= kEndSize && ReadAt(m_fileSize - kEndSize, record, kEndSize) && le32(record) == kEndSignature) {
        position = m_fileSize - kEndSize;
        return true;
    }
    // An archive comment pushes the end record back: search the last 64 KiB in overlapping windows.
    const std::uint64_t limit = std::min(kMaxCommentSearch, m_fileSize);
    unsigned char window[1028];
    for (std::uint64_t distance = 4; distance < limit;) {
        // Each window starts 1024 bytes further back but is 1028 long, so neighbours overlap and a
        // signature on a border is still seen whole. The first starts 1028 bytes before the end of
        // the file, the second 2052. The last step is cut to the limit, so a 100-byte file is read
        // in one window from its start.
        distance = std::min(distance + 1024, limit);
        const size_t count = static_cast<size_t>(std::min<std::uint64_t>(1028, distance));
        const std::uint64_t start = m_fileSize - distance;
        if (!ReadAt(start, window, count)) {
            return false;
        }
        // Scans backwards, so the signature nearest the end of the file decides. The loop starts
        // at count - 4, the last place where four bytes fit; count is at least 5 here, because the
        // loop is entered only when the limit exceeds 4.
        for (size_t i = count - 4 + 1; i-- > 0;) {
            if (window[i] == 0x50 && window[i + 1] == 0x4B && window[i + 2] == 0x05 && window[i + 3] == 0x06) {
                if (start + i == 0) {
                    return false;
                }
                position = start + i;
                return ReadAt(position, record, kEndSize) && le32(record) == kEndSignature;
            }
        }
    }
    return false;
}

bool PL_SfxZipReader::Open(const std::string& path) {
    Close();
    m_path = path;
    if (!m_file.Open(m_path, PL_OpenMode::ReadExisting) || !m_file.Size(&m_fileSize)) {
        Close();
        return false;
    }

    std::uint64_t endPosition = 0;
    unsigned char end[kEndSize];
    if (!FindEndRecord(endPosition) || !ReadAt(endPosition, end, kEndSize)) {
        Close();
        return false;
    }
    const std::uint16_t count = le16(end + 8);
    const std::uint32_t directorySize = le32(end + 12);
    const std::uint32_t directoryOffset = le32(end + 16);
    // The directory lies right before the end record; what precedes the archive is the program.
    if (directorySize > endPosition || std::uint64_t{directoryOffset} + directorySize > endPosition) {
        Close();
        return false;
    }
    m_base = static_cast<std::int64_t>(endPosition) - static_cast<std::int64_t>(directoryOffset) -
             static_cast<std::int64_t>(directorySize);
    m_directory.resize(directorySize);
    if (directorySize && !ReadAt(endPosition - directorySize, m_directory.data(), directorySize)) {
        Close();
        return false;
    }
    size_t offset = 0;
    m_entries.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (offset + kCentralSize > m_directory.size() || le32(&m_directory[offset]) != kCentralSignature) {
            Close();
            return false;
        }
        const unsigned char* record = &m_directory[offset];
        const size_t length = kCentralSize + le16(record + 28) + le16(record + 30) + le16(record + 32);
        if (offset + length > m_directory.size()) {
            Close();
            return false;
        }
        m_entries.push_back(offset);
        offset += length;
    }
    return true;
}

// The view points into m_directory, so it is valid only until the next Open or Close.
std::string_view PL_SfxZipReader::GetName(int index) const {
    if (index < 0 || index >= GetCount()) {
        return {};
    }
    const unsigned char* record = &m_directory[m_entries[index]];
    return {reinterpret_cast<const char*>(record + kCentralSize), le16(record + 28)};
}

int PL_SfxZipReader::Find(std::string_view name) const {
    for (int i = 0; i < GetCount(); ++i) {
        const std::string_view stored = GetName(i);
        // Unnamed entries and folders, whose names end in a separator, never match.
        if (stored.empty() || PL_Path_IsSeparator(stored.back())) {
            continue;
        }
        if (name.size() >= stored.size() && namesMatch(stored, name.substr(0, stored.size()))) {
            return i;
        }
    }
    return -1;
}

std::uint32_t PL_SfxZipReader::GetSize(int index) const {
    if (!m_file.IsOpen() || index < 0 || index >= GetCount()) {
        return 0;
    }
    return le32(&m_directory[m_entries[index]] + 24);
}

bool PL_SfxZipReader::LocateData(int index, EntryData& data) {
    if (!m_file.IsOpen() || index < 0 || index >= GetCount()) {
        return false;
    }
    const std::int64_t localOffset = m_base + le32(&m_directory[m_entries[index]] + 42);
    unsigned char local[kLocalSize];
    if (localOffset < 0 || !ReadAt(static_cast<std::uint64_t>(localOffset), local, kLocalSize) ||
        le32(local) != kLocalSignature) {
        return false;
    }
    data.method = le16(local + 8);
    data.compressedSize = le32(local + 18);
    data.dataOffset = static_cast<std::uint64_t>(localOffset) + kLocalSize + le16(local + 26) + le16(local + 28);
    if (data.compressedSize == 0) {
        return false;  // sizes kept in a data descriptor, or an empty entry
    }
    // The data must lie inside the file.
    return data.dataOffset <= m_fileSize && data.compressedSize <= m_fileSize - data.dataOffset;
}

bool PL_SfxZipReader::Inflate(const EntryData& data, unsigned char* destination, std::uint32_t size) {
    std::vector<unsigned char> packed(data.compressedSize);
    if (!ReadAt(data.dataOffset, packed.data(), packed.size())) {
        return false;
    }
    z_stream stream{};
    // Negative window bits select a raw deflate stream, which is how ZIP stores it; with a
    // positive value zlib would expect its own header and fail.
    if (inflateInit2(&stream, -15) != Z_OK) {
        return false;
    }
    stream.next_in = packed.data();
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = destination;
    // Limits zlib to the caller's buffer, whatever the stream holds.
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    // Output stops at the directory's size; a stream that ends early is a damaged entry.
    return (result == Z_STREAM_END || result == Z_OK) && produced == size;
}

bool PL_SfxZipReader::Extract(int index, void* destination) {
    EntryData data;
    if (!LocateData(index, data)) {
        return false;
    }
    const std::uint32_t size = GetSize(index);
    auto* out = static_cast<unsigned char*>(destination);
    switch (data.method) {
        case 0:
            // A stored entry must hold at least the directory's size; never write beyond it.
            return data.compressedSize >= size && ReadAt(data.dataOffset, out, size);
        case 8: return Inflate(data, out, size);
        default: return false;
    }
}

bool PL_SfxZipReader::ExtractToString(int index, std::string& out) {
    EntryData data;
    if (!LocateData(index, data)) {
        return false;
    }
    const std::uint32_t size = GetSize(index);
    if (size > kPL_ArchiveMaxEntryBytes) {
        return false;
    }
    // Checks the announced size against the packed data before memory is set aside for it: 100
    // deflated bytes allow at most 100 * 1032 + 64 = 103264, while 100 stored bytes allow 100.
    const std::uint64_t bound = data.method == 8 ? std::uint64_t{data.compressedSize} * kMaxDeflateRatio + 64
                                                 : std::uint64_t{data.compressedSize};
    if (size > bound) {
        return false;
    }
    std::string contents(size, '\0');
    if (!Extract(index, contents.data())) {
        return false;
    }
    // The caller's string is replaced only after a complete extraction.
    out = std::move(contents);
    return true;
}
