// Writing, deleting and enciphering the index of a pack.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "pack/entry_cipher.h"
#include "pack/lzo.h"
#include "pack/pack_log.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack.h"
#include "platform/file_replace.h"

using namespace PackIndexFormat;

namespace {

// New slots reserve the length rounded down to 256 bytes plus 256, so an entry can grow a little in place.
std::uint32_t NewSlotCapacity(std::uint32_t length) { return (length & ~0xFFu) + 256u; }

}  // namespace

bool CVornPack::CanWrite(const char* operation, std::string_view name) const {
    const std::string nameText(name);
    if (m_indexEnciphered) {
        log_message("VornPack::%s : Cannot put to encrypted pack (filename: %s, DB: %s)", operation, nameText.c_str(),
                    m_name.c_str());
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
        case 5: log_message("VornPack::Put : no key for %s (type %u)", nameText.c_str(), type); return false;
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
    return Write(name, data, length, type, false);
}

bool CVornPack::PutStored(std::string_view name, const void* stored, std::size_t length, std::uint8_t type) {
    return Write(name, stored, length, type, true);
}

bool CVornPack::Write(std::string_view name, const void* data, std::size_t length, std::uint8_t type,
                      bool alreadyEncoded) {
    if (!CanWrite("Put", name)) {
        return false;
    }
    const std::string nameText(name);
    // A longer name would be stored cut short under a CRC that no lookup of the full name ever finds.
    if (name.empty() || name.size() > kMaxNameLength) {
        log_message("VornPack::Put : name empty or longer than %zu characters: %s", kMaxNameLength, nameText.c_str());
        return false;
    }
    CFileBase index;
    CFileBase dataFile;
    if (!index.Open(m_indexPath, CFileBase::kModeReadWrite) || !dataFile.Open(m_dataPath, CFileBase::kModeReadWrite)) {
        log_message("VornPack::Put : cannot open the pack files for writing (%s)", m_name.c_str());
        return false;
    }
    // Type 3 is keyed by the normal form, the one spelling that every reader of the entry can hand over.
    const std::string normal = PackName_Normalize(name);
    std::vector<std::uint8_t> encoded;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (alreadyEncoded) {
        bytes = static_cast<const std::uint8_t*>(data);
        size = length;
    } else if (!Encode(normal, data, length, type, encoded, bytes, size)) {
        return false;
    }
    if (size > kMaxDataFileSize) {
        log_message("VornPack::Put : %s too large (%zu bytes)", nameText.c_str(), size);
        return false;
    }
    const std::uint32_t storedSize = static_cast<std::uint32_t>(size);
    const std::uint32_t storedCrc = PL_Crc32(bytes, size);
    const std::uint64_t dataFileSize = dataFile.Size();

    auto existing = m_nameMap.find(PackName_Crc(normal));
    const bool hasOld = existing != m_nameMap.end();
    const std::uint32_t oldId = hasOld ? existing->second : 0;
    if (hasOld && CanOverwriteInPlace(m_entries[oldId], storedSize, dataFileSize)) {
        CPackEntry& entry = m_entries[oldId];
        // The record alone is not trusted: a write killed after the record and before its data leaves a
        // record that describes bytes the data file does not hold.
        if (entry.storedSize == storedSize && entry.storedCrc == storedCrc && entry.type == type &&
            StoredBytesEqual(dataFile, entry, bytes)) {
            ++m_useCounts[entry.id];
            return true;
        }
        CPackEntry updated = entry;
        updated.type = type;
        updated.storedSize = storedSize;
        updated.storedCrc = storedCrc;
        write_log("Overwrite[type:%u] %s\n", type, nameText.c_str());
        if (!WriteIndex(index, updated)) {
            return false;
        }
        entry = updated;
        ++m_useCounts[entry.id];
        return WriteInPlace(dataFile, entry, bytes);
    }

    if (dataFileSize + NewSlotCapacity(storedSize) > kMaxDataFileSize) {
        log_message("VornPack::Put : data file full, cannot add %s (%s)", nameText.c_str(), m_name.c_str());
        return false;
    }
    // The new slot reaches the files first and memory only once both writes succeeded, so a failure
    // (a full disk, a file size limit) leaves the index and this object as they were, the old entry
    // included. New data always goes to the end of the data file; the index gets the record before the
    // count that makes it visible.
    const SSlotChoice choice = ChooseSlot(storedSize, dataFileSize);
    CPackEntry slot = choice.slot;
    std::memset(slot.name, 0, sizeof(slot.name));
    std::memcpy(slot.name, normal.data(), std::min(normal.size(), kMaxNameLength));
    slot.nameCrc = PackName_Crc(normal);
    slot.storedSize = storedSize;
    slot.storedCrc = storedCrc;
    slot.offset = static_cast<std::uint32_t>(dataFileSize);
    slot.type = type;
    const std::uint32_t countAfter =
        std::max(static_cast<std::uint32_t>(m_entries.size()), static_cast<std::uint32_t>(slot.id + 1));
    if (!WriteNewData(dataFile, slot, bytes) || !WriteIndex(index, slot, countAfter)) {
        return false;
    }
    TakeSlot(choice, slot);
    m_nameMap[slot.nameCrc] = slot.id;
    ++m_useCounts[slot.id];
    write_log("Write[type:%u] %s\n", type, nameText.c_str());
    // Only now that the new copy is on record does the old slot go.
    return !hasOld || ReleaseAndRecord(index, oldId, dataFileSize);
}

bool CVornPack::StoredBytesEqual(const CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes) const {
    std::vector<std::uint8_t> piece(std::min<std::size_t>(entry.storedSize, 65536));
    for (std::size_t at = 0; at < entry.storedSize;) {
        const std::size_t want = std::min<std::size_t>(piece.size(), entry.storedSize - at);
        std::size_t done = 0;
        if (!data.ReadAt(static_cast<std::uint64_t>(entry.offset) + at, piece.data(), want, &done) || done != want ||
            std::memcmp(piece.data(), bytes + at, want) != 0) {
            return false;
        }
        at += want;
    }
    return true;
}

bool CVornPack::CanOverwriteInPlace(const CPackEntry& entry, std::uint32_t storedSize,
                                    std::uint64_t dataFileSize) const {
    // An entry of a damaged index may share bytes with another: writing over it in place could destroy
    // that other entry, so such an entry is moved instead.
    return entry.capacity >= storedSize && m_untrustedIds.count(entry.id) == 0 &&
           static_cast<std::uint64_t>(entry.offset) + entry.capacity <= dataFileSize;
}

CVornPack::SSlotChoice CVornPack::ChooseSlot(std::uint32_t length, std::uint64_t dataFileSize) const {
    const std::uint32_t capacity = NewSlotCapacity(length);
    const std::size_t list = std::min<std::size_t>(capacity / kFreeListBucket, kFreeListCount - 1);
    // A recycled slot's zeros go to the end of the data file, which must stay within 32-bit offsets.
    const std::uint64_t room = dataFileSize < kMaxDataFileSize ? kMaxDataFileSize - dataFileSize : 0;
    const std::size_t position = m_freeLists[list].FindOldest(length, static_cast<std::uint32_t>(room));
    if (position != CFreeSlotList::npos) {
        return SSlotChoice{m_entries[m_freeLists[list].IdAt(position)], list, position, true};
    }
    CPackEntry fresh;
    fresh.id = static_cast<std::uint32_t>(m_entries.size());
    fresh.capacity = capacity;
    return SSlotChoice{fresh, list, 0, false};
}

void CVornPack::TakeSlot(const SSlotChoice& choice, const CPackEntry& slot) {
    if (choice.recycled) {
        m_freeLists[choice.list].Remove(choice.position);
        m_entries[slot.id] = slot;
    } else {
        m_entries.push_back(slot);
    }
    m_untrustedIds.erase(slot.id);
}

bool CVornPack::ReleaseAndRecord(CFileBase& index, std::uint32_t id, std::uint64_t dataFileSize) {
    CPackEntry released = m_entries[id];
    std::memset(released.name, 0, sizeof(released.name));
    released.nameCrc = 0;
    if (!WriteIndex(index, released)) {
        return false;
    }
    CPackEntry& entry = m_entries[id];
    auto mapped = m_nameMap.find(entry.nameCrc);
    if (mapped != m_nameMap.end() && mapped->second == entry.id) {
        m_nameMap.erase(mapped);
    }
    entry = released;
    AddToFreeList(entry, dataFileSize);
    return true;
}

bool CVornPack::WriteIndex(CFileBase& index, const CPackEntry& entry) {
    return WriteIndex(index, entry, static_cast<std::uint32_t>(m_entries.size()));
}

bool CVornPack::WriteIndex(CFileBase& index, const CPackEntry& entry, std::uint32_t count) {
    // The record goes first and the count last: a record that fails to reach the file is never counted,
    // so the index stays loadable with every entry it had.
    std::uint8_t record[kRecordSize];
    PackEntry_Serialize(entry, record);
    const std::uint64_t at = kHeaderSize + static_cast<std::uint64_t>(kRecordSize) * entry.id;
    bool ok = index.Size() >= at;
    if (ok) {
        index.Seek(at);
        ok = index.Write(record, sizeof(record));
    }
    if (ok) {
        std::uint8_t header[kHeaderSize];
        PackIndex_SerializeHeader(count, header);
        index.Seek(0);
        ok = index.Write(header, sizeof(header));
    }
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
    return ReleaseAndRecord(index, target.id, DataFileSize());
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
    if (!m_indexLoaded) {
        // Whatever the file holds, it is not an index this library could read back.
        log_message("EncryptIndex: pack index unreadable! %s", m_name.c_str());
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
    PL_ReplacingWriter writer;
    if (!writer.Begin(PackPath_ToNative(m_indexPath))) {
        log_message("EncryptIndex: Cannot open file for writing! %s", m_name.c_str());
        return false;
    }
    if (!writer.Write(object.GetBuffer(), object.GetSize()) || !writer.Commit()) {
        log_message("Encryptindex: Cannot write to file! %s", m_indexPath.c_str());
        return false;
    }
    m_indexEnciphered = true;
    return true;
}
