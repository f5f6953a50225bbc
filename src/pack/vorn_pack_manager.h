#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pack/mapped_file.h"
#include "pack/pack_keys.h"
#include "pack/singleton.h"
#include "pack/vorn_pack.h"

// The registry of open packs: one dictionary of every file they hold, and reads of a named file from the
// packs or from the disk in the order the caller chooses. Reads are serialised by a lock; registration is
// meant for one thread.
class CVornPackManager : public CSingleton<CVornPackManager> {
public:
    CVornPackManager() : m_keys(CPackKeys::Defaults()) {}
    explicit CVornPackManager(const CPackKeys& keys) : m_keys(keys) {}
    ~CVornPackManager() override;

    // Opens the pack read-only (once per name) and lets it serve the directory unless another pack already
    // does. A directory that is empty or starts with "*" is not recorded.
    bool RegisterPack(const std::string& packName, const std::string& directory,
                      const std::vector<std::uint8_t>* initialValue = nullptr);

    bool Get(CMappedFile& file, std::string_view name, const std::uint8_t** data);
    // The size Get would hand out for the name, found in the same order, without reading or unpacking the
    // file (CVornPack::AnnouncedSize). False when Get would not find it.
    bool AnnouncedSize(std::string_view name, std::uint64_t* size);
    void SetSearchMode(bool packFirst) { m_packFirst = packFirst; }
    // The pack whose index lists the name, the one Get reads it from when it reads from the packs; null
    // when no pack lists it or a memory file stands in for it.
    const CVornPack* PackListing(std::string_view name);

    // Files held in memory take precedence over the packs' dictionary; the memory stays the caller's.
    void AddMemoryFile(std::string_view name, const void* data, std::size_t size);

    const CVornPack* PackForDirectory(const std::string& directory) const;
    std::size_t PackCount() const { return m_packsByName.size(); }

private:
    bool GetFromDisk(CMappedFile& file, std::string_view name, const std::uint8_t** data);
    bool GetFromPacks(CMappedFile& file, std::string_view name, const std::uint8_t** data);
    bool SizeOnDisk(std::string_view name, std::uint64_t* size) const;
    bool SizeInPacks(std::string_view name, std::uint64_t* size);
    // The pack and entry that hold a name in normal form, or a null pack.
    CPackDictionaryEntry FindInPacks(const std::string& normal, const CPackEntry** entry);

    struct SMemoryFile {
        const void* data;
        std::size_t size;
    };

    CPackKeys m_keys;
    bool m_packFirst = false;
    CPackDictionary m_fileDictionary;
    CVornPack m_rootPack;           // never opened: bare names are looked up here and so never come from a pack
    std::list<CVornPack*> m_packs;  // newest first
    std::map<std::string, std::unique_ptr<CVornPack>> m_packsByName;
    std::map<std::string, CVornPack*> m_packsByDirectory;
    std::unordered_map<std::uint32_t, SMemoryFile> m_memoryFiles;
    std::mutex m_lock;
};
