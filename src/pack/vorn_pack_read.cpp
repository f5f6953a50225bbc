// Reading entries of a pack.
#include <vector>

#include "base/crc32.h"
#include "pack/entry_cipher.h"
#include "pack/lzo.h"
#include "pack/pack_log.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack.h"

bool CVornPack::StoredBytesWithinDataFile() const {
    const std::uint64_t dataFileSize = DataFileSize();
    for (const CPackEntry& entry : m_entries) {
        if (entry.IsUsed() && static_cast<std::uint64_t>(entry.offset) + entry.storedSize > dataFileSize) {
            return false;
        }
    }
    return true;
}

bool CVornPack::Get(CMappedFile& file, std::string_view name, const std::uint8_t** data) {
    const CPackEntry* entry = Find(name);
    if (entry == nullptr) {
        return false;
    }
    return Get2(file, name, *entry, data);
}

const std::uint8_t* CVornPack::ReadStoredBytes(const CPackEntry& entry) {
    const std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + entry.storedSize;
    if (!m_dataView.IsMapped() || m_dataView.Size() < end) {
        // Made again when the data file has grown since: the bounds check below is against the current size.
        m_dataView.Destroy();
        m_dataView.SetPrefault(false);
        if (!m_dataView.Create(m_dataPath)) {
            return nullptr;
        }
    }
    if (m_dataView.Size() < end) {
        return nullptr;
    }
    return m_dataView.Data() + entry.offset;
}

bool CVornPack::Get2(CMappedFile& file, std::string_view name, const CPackEntry& entry, const std::uint8_t** data) {
    const std::string nameText(name);
    const std::uint8_t* stored = nullptr;
    const bool transformed = entry.type >= 1 && entry.type <= 3;
    if (transformed && entry.storedSize > 0) {
        file.Destroy();
        stored = ReadStoredBytes(entry);
        if (stored == nullptr) {
            log_message("VornPack: cannot read %s: %u bytes at %u beyond the data file %s", nameText.c_str(),
                        entry.storedSize, entry.offset, m_name.c_str());
            return false;
        }
    } else if (entry.storedSize == 0) {
        // Nothing to map: a zero length would otherwise stand for the whole data file.
        file.Destroy();
        static const std::uint8_t kNothing = 0;
        stored = &kNothing;
        file.SetData(stored, 0);
    } else if (!file.Create(m_dataPath, &stored, entry.offset, entry.storedSize)) {
        log_message("VornPack: cannot read %s: %u bytes at %u beyond the data file %s", nameText.c_str(),
                    entry.storedSize, entry.offset, m_name.c_str());
        return false;
    }
    const std::size_t storedSize = entry.storedSize;

    if ((entry.type == 2 || entry.type == 3) && PL_Crc32(stored, storedSize) != entry.storedCrc) {
        log_message("VornPack: stored CRC mismatch : %s", nameText.c_str());
        return false;
    }
    switch (entry.type) {
        case 1:
        case 2: {
            CLZObject object;
            const CObjectKey* key = entry.type == 2 ? &m_keys.entryKey : nullptr;
            if (!CLZO::Instance().Decompress(object, stored, storedSize, key)) {
                log_message(entry.type == 1 ? "Failed to decompress : %s" : "Failed to encrypt : %s", nameText.c_str());
                return false;
            }
            file.Link(std::move(object));
            break;
        }
        case 3: {
            // Keyed by the normal form, as Put keys it, whatever spelling of the name the caller uses.
            std::vector<std::uint8_t> plain(storedSize);
            if (!EntryCipher::Transform(PackName_Normalize(name), m_packKey, stored, plain.data(), storedSize)) {
                return false;
            }
            file.Adopt(std::move(plain));
            break;
        }
        case 4:
        case 5: log_message("VornPack: no key for %s (type %u)", nameText.c_str(), entry.type); return false;
        default: break;  // the mapping itself is the file
    }
    if (data != nullptr) {
        *data = file.Data();
    }
    return true;
}
