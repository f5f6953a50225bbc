// Writing, deleting and enciphering the index of a pack.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pack/EntryCipher.h"
#include "pack/FileReplace.h"
#include "pack/LZO.h"
#include "pack/PackLog.h"
#include "pack/PackName.h"
#include "pack/VornPack.h"

using namespace PackIndexFormat;

namespace {

// Offsets in the index are 32-bit: the data file may not grow past them.
constexpr std::uint64_t kMaxDataFileSize = 0xFFFFFFFFull;

// New slots reserve the length rounded down to 256 bytes plus 256, so an entry can grow a little in place.
std::uint32_t NewSlotCapacity(std::uint32_t length) { return (length & ~0xFFu) + 256u; }

}  // namespace

bool CVornPack::CanWrite(const char* operation, std::string_view name) const {
    const std::string nameText(name);
    if (m_indexEnciphered) {
        log_message("VornPack::%s : Cannot put to encrypted pack (filename: %s, DB: %s)", operation,
                    nameText.c_str(), m_name.c_str());
        return false;
    }
    if (m_readOnly) {
        log_message("VornPack::%s : pack opened read-only (filename: %s, DB: %s)", operation, nameText.c_str(),
                    m_name.c_str());
        return false;
    }
    if (!m_indexLoaded) {
        // Writing records into an index that could not be read would damage what is left of it.
        log_message("VornPack::%s : pack index unreadable (filename: %s, DB: %s)", operation, nameText.c_str(),
                    m_name.c_str());
        return false;
    }
    return true;
}

bool CVornPack::Encode(std::string_view name, const void* data, std::size_t length, std::uint8_t type,
                       std::vector<std::uint8_t>& encoded, const std::uint8_t*& bytes, std::size_t& size) {
    const std::string nameText(name);
    switch (type) {
        case 1:
        case 2: {
            CLZObject object;
            bool ok = type == 1 ? CLZO::Instance().CompressMemory(object, data, length)
                                : CLZO::Instance().CompressEncryptedMemory(object, data, length, m_keys.entryKey);
            if (!ok) {
                log_message("VornPack::Put : cannot compress %s", nameText.c_str());
                return false;
            }
            encoded.assign(object.GetBuffer(), object.GetBuffer() + object.GetSize());
            break;
        }
        case 3:
            encoded.resize(length);
            if (!EntryCipher::Transform(name, m_packKey, static_cast<const std::uint8_t*>(data), encoded.data(),
                                        length)) {
                return false;
            }
            break;
        case 4:
        case 5:
            log_message("VornPack::Put : no key for %s (type %u)", nameText.c_str(), type);
            return false;
        default:
            bytes = static_cast<const std::uint8_t*>(data);
            size = length;
            return true;
    }
    bytes = encoded.data();
    size = encoded.size();
    return true;
}

bool CVornPack::Put(std::string_view name, const void* data, std::size_t length, std::uint8_t type) {
    if (!CanWrite("Put", name)) {
        return false;
    }
    const std::string nameText(name);
    // A longer name would be stored cut short under a CRC that no lookup of the full name ever finds.
    if (name.empty() || name.size() > kMaxNameLength) {
        log_message("VornPack::Put : name empty or longer than %zu characters: %s", kMaxNameLength,
                    nameText.c_str());
        return false;
    }
    CFileBase index;
    CFileBase dataFile;
    if (!index.Open(m_indexPath, CFileBase::kModeReadWrite) || !dataFile.Open(m_dataPath, CFileBase::kModeReadWrite)) {
        log_message("VornPack::Put : cannot open the pack files for writing (%s)", m_name.c_str());
        return false;
    }
    std::vector<std::uint8_t> encoded;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (!Encode(name, data, length, type, encoded, bytes, size)) {
        return false;
    }
    if (size > kMaxDataFileSize) {
        log_message("VornPack::Put : %s too large (%zu bytes)", nameText.c_str(), size);
        return false;
    }
    const std::uint32_t storedSize = static_cast<std::uint32_t>(size);
    const std::uint32_t storedCrc = Pack_Crc32(bytes, size);
    const std::uint64_t dataFileSize = dataFile.Size();

    auto existing = m_nameMap.find(PackName_Crc(PackName_Normalize(name)));
    if (existing != m_nameMap.end()) {
        CPackEntry& entry = m_entries[existing->second];
        // In place only where the slot's whole capacity lies inside the data file, so an overwrite can never
        // reach into another entry's bytes.
        const bool fits = entry.capacity >= storedSize &&
                          static_cast<std::uint64_t>(entry.offset) + entry.capacity <= dataFileSize;
        if (fits) {
            ++m_useCounts[entry.id];
            if (entry.storedSize == storedSize && entry.storedCrc == storedCrc) {
                return true;
            }
            entry.type = type;
            entry.storedSize = storedSize;
            entry.storedCrc = storedCrc;
            write_log("Overwrite[type:%u] %s\n", type, nameText.c_str());
            return WriteIndex(index, entry) && WriteInPlace(dataFile, entry, bytes);
        }
        Release(entry, dataFileSize);
        if (!WriteIndex(index, entry)) {
            return false;
        }
    }
    if (dataFileSize + NewSlotCapacity(storedSize) > kMaxDataFileSize) {
        log_message("VornPack::Put : data file full, cannot add %s (%s)", nameText.c_str(), m_name.c_str());
        return false;
    }
    CPackEntry& entry = AllocateEntry(name, storedSize, dataFileSize);
    entry.storedSize = storedSize;
    entry.storedCrc = storedCrc;
    entry.offset = static_cast<std::uint32_t>(dataFileSize);  // new data always goes to the end
    entry.type = type;
    if (!WriteIndex(index, entry) || !WriteNewData(dataFile, entry, bytes)) {
        return false;
    }
    ++m_useCounts[entry.id];
    write_log("Write[type:%u] %s\n", type, nameText.c_str());
    return true;
}

CPackEntry& CVornPack::AllocateEntry(std::string_view name, std::uint32_t length, std::uint64_t dataFileSize) {
    const std::uint32_t capacity = NewSlotCapacity(length);
    std::deque<std::uint32_t>& list = m_freeLists[std::min<std::size_t>(capacity / kFreeListBucket, kFreeListCount - 1)];
    CPackEntry* slot = nullptr;
    for (auto it = list.begin(); it != list.end(); ++it) {
        CPackEntry& candidate = m_entries[*it];
        // A recycled slot's zeros go to the end of the data file, which must stay within 32-bit offsets.
        if (candidate.capacity >= length && dataFileSize + candidate.capacity <= kMaxDataFileSize) {
            slot = &candidate;
            list.erase(it);
            break;
        }
    }
    if (slot == nullptr) {
        CPackEntry fresh;
        fresh.id = static_cast<std::uint32_t>(m_entries.size());
        fresh.capacity = capacity;
        m_entries.push_back(fresh);
        slot = &m_entries.back();
    }
    std::memset(slot->name, 0, sizeof(slot->name));
    const std::string normal = PackName_Normalize(name);
    std::memcpy(slot->name, normal.data(), std::min(normal.size(), kMaxNameLength));
    slot->nameCrc = PackName_Crc(normal);
    m_nameMap[slot->nameCrc] = slot->id;
    return *slot;
}

void CVornPack::Release(CPackEntry& entry, std::uint64_t dataFileSize) {
    auto mapped = m_nameMap.find(entry.nameCrc);
    if (mapped != m_nameMap.end() && mapped->second == entry.id) {
        m_nameMap.erase(mapped);
    }
    std::memset(entry.name, 0, sizeof(entry.name));
    entry.nameCrc = 0;
    AddToFreeList(entry, dataFileSize);
}

bool CVornPack::WriteIndex(CFileBase& index, const CPackEntry& entry) {
    // The header goes with every record, so the count always matches the records in memory.
    std::uint8_t header[kHeaderSize];
    PackIndex_SerializeHeader(static_cast<std::uint32_t>(m_entries.size()), header);
    std::uint8_t record[kRecordSize];
    PackEntry_Serialize(entry, record);
    index.Seek(0);
    bool ok = index.Write(header, sizeof(header));
    const std::uint64_t at = kHeaderSize + static_cast<std::uint64_t>(kRecordSize) * entry.id;
    index.Seek(at);
    ok = ok && index.Size() >= at && index.Write(record, sizeof(record));
    if (!ok) {
        log_message("VornPack: cannot write the index record of %s (%s)", entry.name, m_name.c_str());
    }
    return ok;
}

bool CVornPack::WriteInPlace(CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes) {
    data.Seek(entry.offset);
    if (!data.Write(bytes, entry.storedSize)) {
        log_message("VornPack: cannot write the data of %s (%s)", entry.name, m_name.c_str());
        return false;
    }
    return true;
}

bool CVornPack::WriteNewData(CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes) {
    if (entry.capacity < entry.storedSize) {
        log_message("WriteNewData(): capacity %u lower than stored size %u: %s", entry.capacity, entry.storedSize,
                    entry.name);
        return false;
    }
    if (!WriteInPlace(data, entry, bytes)) {
        return false;
    }
    static const std::uint8_t kZeros[65536] = {};
    std::size_t padding = entry.capacity - entry.storedSize;
    while (padding > 0) {
        const std::size_t piece = std::min(padding, sizeof(kZeros));
        if (!data.Write(kZeros, piece)) {
            log_message("VornPack: cannot write the data of %s (%s)", entry.name, m_name.c_str());
            return false;
        }
        padding -= piece;
    }
    return true;
}

bool CVornPack::Delete(const CPackEntry& target) {
    if (!CanWrite("Delete", target.name)) {
        return false;
    }
    if (target.id >= m_entries.size() || !m_entries[target.id].IsUsed()) {
        log_message("VornPack::Delete : no such entry (%s)", m_name.c_str());
        return false;
    }
    CFileBase index;
    if (!index.Open(m_indexPath, CFileBase::kModeReadWrite)) {
        log_message("VornPack::Delete : cannot open the pack index for writing (%s)", m_name.c_str());
        return false;
    }
    CPackEntry& entry = m_entries[target.id];
    Release(entry, DataFileSize());
    return WriteIndex(index, entry);
}

std::size_t CVornPack::DeleteUnreferencedData() {
    std::vector<std::uint32_t> unreferenced;
    for (const auto& [crc, id] : m_nameMap) {
        if (m_useCounts.find(id) == m_useCounts.end()) {
            unreferenced.push_back(id);
        }
    }
    std::sort(unreferenced.begin(), unreferenced.end());
    std::size_t removed = 0;
    for (std::uint32_t id : unreferenced) {
        std::printf("Unref File %s\n", m_entries[id].name);
        if (Delete(m_entries[id])) {
            ++removed;
        }
    }
    std::fflush(stdout);
    return removed;
}

bool CVornPack::EncryptIndex() {
    if (m_indexEnciphered || m_readOnly) {
        log_message("EncryptIndex: index already enciphered or pack read-only! %s", m_name.c_str());
        return false;
    }
    CMappedFile file;
    const std::uint8_t* mapped = nullptr;
    if (!file.Create(m_indexPath, &mapped)) {
        log_message("EncryptIndex: Cannot open pack index file! %s", m_name.c_str());
        return false;
    }
    const std::vector<std::uint8_t> plain(mapped, mapped + file.Size());
    file.Destroy();
    CLZObject object;
    if (!CLZO::Instance().CompressEncryptedMemory(object, plain.data(), plain.size(), m_keys.indexKey)) {
        log_message("EncryptIndex: Cannot encrypt! %s", m_name.c_str());
        return false;
    }
    switch (File_ReplaceContents(m_indexPath, object.GetBuffer(), object.GetSize())) {
        case EReplaceResult::kCannotCreate:
            log_message("EncryptIndex: Cannot open file for writing! %s", m_name.c_str());
            return false;
        case EReplaceResult::kCannotWrite:
            log_message("Encryptindex: Cannot write to file! %s", m_indexPath.c_str());
            return false;
        case EReplaceResult::kDone:
            break;
    }
    m_indexEnciphered = true;
    return true;
}
