#include "pack/vorn_pack_manager.h"

#include "pack/pack_name.h"
#include "platform/file_system.h"

CVornPackManager::~CVornPackManager() = default;

bool CVornPackManager::RegisterPack(const std::string& packName, const std::string& directory,
                                    const std::vector<std::uint8_t>* initialValue) {
    CVornPack* pack = nullptr;
    auto known = m_packsByName.find(packName);
    if (known != m_packsByName.end()) {
        pack = known->second.get();
    } else {
        auto created = std::make_unique<CVornPack>(m_keys);
        if (!created->Create(&m_fileDictionary, packName, directory, true, initialValue)) {
            // The dictionary may already name entries of the failed pack; drop them with it.
            std::erase_if(m_fileDictionary, [&](const auto& item) { return item.second.pack == created.get(); });
            return false;
        }
        pack = created.get();
        m_packsByName.emplace(packName, std::move(created));
    }
    if (directory.empty() || directory.front() == '*') {
        return true;
    }
    if (m_packsByDirectory.emplace(directory, pack).second) {
        m_packs.push_front(pack);
    }
    return true;
}

void CVornPackManager::AddMemoryFile(std::string_view name, const void* data, std::size_t size) {
    m_memoryFiles[PackName_Crc(PackName_Normalize(name))] = SMemoryFile{data, size};
}

const CVornPack* CVornPackManager::PackForDirectory(const std::string& directory) const {
    auto found = m_packsByDirectory.find(directory);
    return found != m_packsByDirectory.end() ? found->second : nullptr;
}

bool CVornPackManager::Get(CMappedFile& file, std::string_view name, const std::uint8_t** data) {
    if (m_packFirst) {
        return GetFromPacks(file, name, data) || GetFromDisk(file, name, data);
    }
    return GetFromDisk(file, name, data) || GetFromPacks(file, name, data);
}

bool CVornPackManager::GetFromDisk(CMappedFile& file, std::string_view name, const std::uint8_t** data) {
    return file.Create(std::string(name), data);
}

bool CVornPackManager::GetFromPacks(CMappedFile& file, std::string_view name, const std::uint8_t** data) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string normal = PackName_Normalize(name);
    if (normal.find('/') == std::string::npos) {
        return m_rootPack.Get(file, normal, data);
    }
    const std::uint32_t crc = PackName_Crc(normal);
    auto memory = m_memoryFiles.find(crc);
    if (memory != m_memoryFiles.end()) {
        file.Destroy();
        file.SetData(memory->second.data, memory->second.size);
        if (data != nullptr) {
            *data = file.Data();
        }
        return true;
    }
    const CPackEntry* entry = nullptr;
    const CPackDictionaryEntry found = FindInPacks(normal, &entry);
    return found.pack != nullptr && found.pack->Get2(file, normal, *entry, data);
}

CPackDictionaryEntry CVornPackManager::FindInPacks(const std::string& normal, const CPackEntry** entry) {
    const std::uint32_t crc = PackName_Crc(normal);
    auto found = m_fileDictionary.find(crc);
    if (found == m_fileDictionary.end()) {
        return {};
    }
    *entry = found->second.pack->Entry(found->second.id);
    // The slot must still hold a file of this name; a pack that was written since may have reused it.
    if (*entry == nullptr || (*entry)->nameCrc != crc) {
        return {};
    }
    return found->second;
}

const CVornPack* CVornPackManager::PackListing(std::string_view name) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string normal = PackName_Normalize(name);
    if (normal.find('/') == std::string::npos || m_memoryFiles.count(PackName_Crc(normal)) != 0) {
        return nullptr;
    }
    const CPackEntry* entry = nullptr;
    return FindInPacks(normal, &entry).pack;
}

bool CVornPackManager::AnnouncedSize(std::string_view name, std::uint64_t* size) {
    if (m_packFirst) {
        return SizeInPacks(name, size) || SizeOnDisk(name, size);
    }
    return SizeOnDisk(name, size) || SizeInPacks(name, size);
}

bool CVornPackManager::SizeOnDisk(std::string_view name, std::uint64_t* size) const {
    PL_FileStatus status;
    if (!PL_FileSystem_Status(PackPath_ToNative(std::string(name)), &status) || !status.isRegular) {
        return false;
    }
    *size = status.size;
    return true;
}

bool CVornPackManager::SizeInPacks(std::string_view name, std::uint64_t* size) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string normal = PackName_Normalize(name);
    if (normal.find('/') == std::string::npos) {
        return false;
    }
    auto memory = m_memoryFiles.find(PackName_Crc(normal));
    if (memory != m_memoryFiles.end()) {
        *size = memory->second.size;
        return true;
    }
    const CPackEntry* entry = nullptr;
    const CPackDictionaryEntry found = FindInPacks(normal, &entry);
    return found.pack != nullptr && found.pack->AnnouncedSize(*entry, size);
}
