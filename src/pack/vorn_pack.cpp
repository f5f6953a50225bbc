// Opening a pack and loading its index.
#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "pack/entry_cipher.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/pack_log.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

using namespace PackIndexFormat;

bool CVornPack::EnsureFile(const std::string& path, bool writeIndexHeader) {
    CFileBase probe;
    if (probe.Open(path, CFileBase::kModeRead)) {
        return true;
    }
    if (m_readOnly) {
        return false;
    }
    // Created only when missing: an existing file is never truncated here.
    CFileBase file;
    if (!file.Open(path, CFileBase::kModeReadWrite)) {
        return false;
    }
    if (writeIndexHeader && file.Size() == 0) {
        std::uint8_t header[kHeaderSize];
        PackIndex_SerializeHeader(0, header);
        return file.Write(header, sizeof(header));
    }
    return true;
}

void CVornPack::ForgetEntries() {
    m_entries.clear();
    m_nameMap.clear();
    for (auto& list : m_freeLists) {
        list.Clear();
    }
    m_useCounts.clear();
    m_untrustedIds.clear();
}

void CVornPack::Reset() {
    m_name.clear();
    m_indexPath.clear();
    m_dataPath.clear();
    m_directory.clear();
    m_readOnly = false;
    m_indexEnciphered = false;
    m_indexLoaded = false;
    ForgetEntries();
    m_packKey.clear();
    m_dataView.Destroy();
    m_writeLock.Release();
    m_heldElsewhere = false;
}

bool CVornPack::LockForWriting() {
    switch (m_writeLock.TryLock(PackPath_ToNative(m_dataPath))) {
        case PL_FileLockResult::Locked: return true;
        case PL_FileLockResult::HeldElsewhere:
            m_heldElsewhere = true;
            log_message("VornPack: pack %s is being written by another process", m_name.c_str());
            return false;
        case PL_FileLockResult::Failed: break;
    }
    log_message("Cannot open pack data file! %s (lock failed, errno %d)", m_name.c_str(), m_writeLock.LastError());
    return false;
}

bool CVornPack::Clear() {
    if (m_readOnly || !m_writeLock.IsHeld()) {
        log_message("VornPack::Clear : pack not opened for writing! %s", m_name.c_str());
        return false;
    }
    m_dataView.Destroy();
    CFileBase data;
    if (!data.Open(m_dataPath, CFileBase::kModeReadWrite) || !data.Truncate(0)) {
        log_message("VornPack::Clear : cannot empty the data file! %s", m_name.c_str());
        return false;
    }
    std::uint8_t header[kHeaderSize];
    PackIndex_SerializeHeader(0, header);
    if (!PL_File_ReplaceContents(PackPath_ToNative(m_indexPath), header, sizeof(header))) {
        log_message("VornPack::Clear : cannot rewrite the index! %s", m_name.c_str());
        return false;
    }
    ForgetEntries();
    m_indexEnciphered = false;
    m_indexLoaded = true;
    return true;
}

bool CVornPack::AnnouncedSize(const CPackEntry& entry, std::uint64_t* size) {
    const bool object = entry.type == 1 || entry.type == 2;
    if (!object || entry.storedSize < PackObjectFormat::kHeaderSize) {
        *size = entry.storedSize;
        return true;
    }
    CFileBase data;
    std::uint8_t header[PackObjectFormat::kHeaderSize];
    std::size_t done = 0;
    if (!data.Open(m_dataPath, CFileBase::kModeRead) || !data.ReadAt(entry.offset, header, sizeof(header), &done) ||
        done != sizeof(header)) {
        return false;
    }
    *size =
        PL_Bytes_ReadLe32(header) == PackObjectFormat::kSignature ? PL_Bytes_ReadLe32(header + 12) : entry.storedSize;
    return true;
}

bool CVornPack::LacksKeyFor(const CPackEntry& entry) const {
    return entry.type == 4 || entry.type == 5 || (entry.type == 3 && m_packKey.size() != EntryCipher::kPackKeySize);
}

bool CVornPack::Create(CPackDictionary* dictionary, const std::string& name, const std::string& directory,
                       bool readOnly, const std::vector<std::uint8_t>* packKey) {
    Reset();
    if (name.empty() || name.size() > kMaxPackNameLength) {
        log_message("VornPack: pack name empty or longer than %zu characters: %s", kMaxPackNameLength, name.c_str());
        return false;
    }
    if (packKey != nullptr) {
        m_packKey = *packKey;
    }
    m_directory = directory;
    m_readOnly = readOnly;
    m_name = name;
    m_indexPath = name + ".qix";
    m_dataPath = name + ".qpk";
    if (!readOnly && !LockForWriting()) {
        return false;
    }
    if (!EnsureFile(m_indexPath, true)) {
        log_message("Cannot open pack index file! %s", m_name.c_str());
        return false;
    }
    if (!EnsureFile(m_dataPath, false)) {
        log_message("Cannot open pack data file! %s", m_name.c_str());
        return false;
    }
    // A damaged index does not fail the opening; such a pack simply has no entries and refuses writes.
    LoadIndex(dictionary, packKey != nullptr);
    if (!m_readOnly && m_indexEnciphered && m_indexLoaded) {
        if (RewritePlainIndex()) {
            m_indexEnciphered = false;
        }
    }
    return true;
}

std::uint64_t CVornPack::DataFileSize() const {
    PL_FileStatus status;
    if (!PL_FileSystem_Status(PackPath_ToNative(m_dataPath), &status)) {
        return 0;
    }
    return status.size;
}

bool CVornPack::LoadIndex(CPackDictionary* dictionary, bool replacing) {
    CMappedFile file;
    const std::uint8_t* mapped = nullptr;
    if (!file.Create(m_indexPath, &mapped)) {
        log_message("Cannot open pack index file! %s", m_name.c_str());
        return false;
    }
    const std::uint8_t* bytes = mapped;
    std::size_t size = file.Size();
    if (size < kHeaderSize) {
        log_message("Pack index file header error! %s", m_name.c_str());
        return false;
    }
    CLZObject unpacked;
    if (std::memcmp(bytes, kSignature, 4) == 0) {
        // plain index: read straight from the mapping
    } else if (PL_Bytes_ReadLe32(bytes) == PackObjectFormat::kSignature) {
        m_indexEnciphered = true;
        if (!CLZO::Instance().Decompress(unpacked, bytes, size, &m_keys.indexKey) || unpacked.GetSize() < kHeaderSize) {
            return false;
        }
        bytes = unpacked.GetBuffer();
        size = unpacked.GetSize();
    } else {
        log_message("Pack index file fourcc error! %s", m_name.c_str());
        return false;
    }
    if (PL_Bytes_ReadLe32(bytes + 4) != kVersion) {
        log_message("Pack index file version error! %s", m_name.c_str());
        return false;
    }
    // The count is checked against the bytes present before anything is reserved for it.
    const std::uint32_t count = PL_Bytes_ReadLe32(bytes + 8);
    if (size < kHeaderSize + static_cast<std::uint64_t>(kRecordSize) * count) {
        log_message("Pack index file size error! %s, indexCount %d", m_name.c_str(), static_cast<int>(count));
        return false;
    }
    const std::uint64_t dataFileSize = DataFileSize();
    m_entries.clear();
    m_entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        m_entries.push_back(PackEntry_Parse(bytes + kHeaderSize + kRecordSize * i, i));
        const CPackEntry& entry = m_entries.back();
        if (entry.IsUsed()) {
            m_nameMap.emplace(entry.nameCrc, entry.id);
            if (dictionary != nullptr) {
                EnterInDictionary(*dictionary, entry, replacing);
            }
        } else {
            AddToFreeList(entry, dataFileSize);
        }
    }
    MarkUntrustedExtents(dataFileSize);
    m_indexLoaded = true;
    return true;
}

void CVornPack::MarkUntrustedExtents(std::uint64_t dataFileSize) {
    struct SExtent {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint32_t id;
    };
    std::vector<SExtent> extents;
    for (const CPackEntry& entry : m_entries) {
        if (!entry.IsUsed()) {
            continue;
        }
        // A damaged record may store more than it reserves; both bound what an in-place write may touch.
        const std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + std::max(entry.capacity, entry.storedSize);
        if (end > dataFileSize) {
            m_untrustedIds.insert(entry.id);
        }
        if (end > entry.offset) {
            extents.push_back(SExtent{entry.offset, end, entry.id});
        }
    }
    std::sort(extents.begin(), extents.end(), [](const SExtent& a, const SExtent& b) { return a.begin < b.begin; });
    // Sorted by start, an extent overlaps an earlier one exactly when it starts before the furthest end so
    // far; the earlier one that reaches furthest is then untrusted too.
    std::uint64_t furthestEnd = 0;
    std::size_t furthest = 0;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        if (i > 0 && extents[i].begin < furthestEnd) {
            m_untrustedIds.insert(extents[i].id);
            m_untrustedIds.insert(extents[furthest].id);
        }
        if (extents[i].end > furthestEnd) {
            furthestEnd = extents[i].end;
            furthest = i;
        }
    }
}

void CVornPack::EnterInDictionary(CPackDictionary& dictionary, const CPackEntry& entry, bool replacing) {
    auto [existing, inserted] = dictionary.emplace(entry.nameCrc, CPackDictionaryEntry{this, entry.id});
    if (inserted || !replacing) {
        return;
    }
    const CPackEntry* old = existing->second.pack->Entry(existing->second.id);
    if (old != nullptr && std::strcmp(old->name, entry.name) != 0) {
        log_message("NAME_COLLISION: OLD: %s NEW: %s", old->name, entry.name);
        return;
    }
    existing->second = CPackDictionaryEntry{this, entry.id};
}

bool CVornPack::RewritePlainIndex() {
    const std::vector<std::uint8_t> bytes = PackIndex_Serialize(m_entries);
    if (!PL_File_ReplaceContents(PackPath_ToNative(m_indexPath), bytes.data(), bytes.size())) {
        log_message("VornPack: cannot rewrite the index in plain form! %s", m_name.c_str());
        return false;
    }
    return true;
}

const CPackEntry* CVornPack::Find(std::string_view name) const {
    const std::string normal = PackName_Normalize(name);
    auto found = m_nameMap.find(PackName_Crc(normal));
    return found != m_nameMap.end() ? Entry(found->second) : nullptr;
}

const CPackEntry* CVornPack::Entry(std::uint32_t id) const { return id < m_entries.size() ? &m_entries[id] : nullptr; }

void CVornPack::AddToFreeList(const CPackEntry& entry, std::uint64_t dataFileSize) {
    // A slot is recycled with its capacity, which a reused slot then fills with zeros in the data file; a
    // capacity larger than the data file never came from this pack's writes and is not recycled.
    if (entry.capacity == 0 || entry.capacity > dataFileSize) {
        return;
    }
    const std::size_t list = std::min<std::size_t>(entry.capacity / kFreeListBucket, kFreeListCount - 1);
    m_freeLists[list].Push(entry.id, entry.capacity);
}
