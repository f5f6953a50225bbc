#pragma once
// The pack library: packs of an index and a data file (CVornPack), compressed objects (CLZO, CLZObject),
// the pack manager (CVornPackManager), and under them the library's own file, mapping, text and log
// classes (CFileBase, CMappedFile, CMemoryTextFileLoader, the pack log). It stands alone by design: it keeps
// its own classes and style and uses no other part of the program but the base library (CRC-32,
// byte order, allocation granularity) and the platform layer's file service, on which its file and
// mapping classes stand.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pack/free_slot_list.h"
#include "pack/mapped_file.h"
#include "pack/pack_index_format.h"
#include "pack/pack_keys.h"
#include "platform/file_lock.h"

class CVornPack;

// Where a file of the manager's dictionary lives: the pack and its slot there.
struct CPackDictionaryEntry {
    CVornPack* pack = nullptr;
    std::uint32_t id = 0;
};
// Name CRC → entry, shared by every pack that loads into it.
using CPackDictionary = std::unordered_map<std::uint32_t, CPackDictionaryEntry>;

// One pack: the index "<name>.qix" lists the entries, the data file "<name>.qpk" holds their stored bytes.
// Compression types: 0 (and unknown types) as is, 1 compressed object, 2 compressed object enciphered with
// the entry key, 3 first 2 KiB under the name-keyed Panama cipher; 4 and 5 need a per-file key table that
// this library never fills, so they are refused.
class CVornPack {
public:
    static constexpr std::size_t kMaxPackNameLength = 255;
    static constexpr std::size_t kFreeListCount = 513;
    static constexpr std::uint32_t kFreeListBucket = 32768;

    CVornPack() : m_keys(CPackKeys::Defaults()) {}
    explicit CVornPack(const CPackKeys& keys) : m_keys(keys) {}
    virtual ~CVornPack() = default;
    CVornPack(const CVornPack&) = delete;
    CVornPack& operator=(const CVornPack&) = delete;

    // Opens the pack (creating empty files unless read-only) and loads its index into the dictionary, which
    // may be null. With a pack key, entries replace earlier ones of the same name in the dictionary. A second
    // call starts over: nothing of the pack opened before is kept.
    // A pack opened for writing holds an exclusive lock on its data file until it is closed (the object is
    // destroyed or opened again): a second writer, in this process or another, fails to open it, and
    // IsHeldElsewhere then tells why. The data file is the one locked because it is only ever written in
    // place, while the index is replaced whole.
    bool Create(CPackDictionary* dictionary, const std::string& name, const std::string& directory, bool readOnly,
                const std::vector<std::uint8_t>* packKey);
    bool IsHeldElsewhere() const { return m_heldElsewhere; }

    // Empties a pack opened for writing: no entries, an empty data file, a plain index.
    bool Clear();

    // The data lives as long as the mapped file holds it.
    bool Get(CMappedFile& file, std::string_view name, const std::uint8_t** data);
    bool Get2(CMappedFile& file, std::string_view name, const CPackEntry& entry, const std::uint8_t** data);

    bool Put(std::string_view name, const void* data, std::size_t length, std::uint8_t type);
    // As Put, with the bytes already in the stored form of the type (a compressed object for type 1, made
    // elsewhere, for example on another thread); they are written as they are.
    bool PutStored(std::string_view name, const void* stored, std::size_t length, std::uint8_t type);
    bool Delete(const CPackEntry& entry);
    // Deletes every entry not written in this session; returns how many.
    std::size_t DeleteUnreferencedData();
    bool EncryptIndex();

    const CPackEntry* Find(std::string_view name) const;
    const CPackEntry* Entry(std::uint32_t id) const;
    const std::vector<CPackEntry>& Entries() const { return m_entries; }
    // The size the entry's file has once read: the real size its compressed-object header announces (types
    // 1 and 2), else its stored size. Reads only that header, so a caller can bound what it is about to
    // unpack. False when the stored bytes lie outside the data file.
    bool AnnouncedSize(const CPackEntry& entry, std::uint64_t* size);
    // Whether reading the entry is refused for want of a key this pack was not given (type 3 without a
    // pack key, types 4 and 5 always): a property of the entry, not a sign of damage.
    bool LacksKeyFor(const CPackEntry& entry) const;

    // Offsets in the index are 32-bit, so the data file may not grow past this.
    static constexpr std::uint64_t kMaxDataFileSize = 0xFFFFFFFFull;
    std::uint64_t DataFileSize() const;
    // Whether the stored bytes of every used entry lie inside the data file as it is now; a data file cut
    // short after its index was written fails this.
    bool StoredBytesWithinDataFile() const;

    const std::string& Name() const { return m_name; }
    const std::string& IndexPath() const { return m_indexPath; }
    const std::string& DataPath() const { return m_dataPath; }
    bool IsIndexEnciphered() const { return m_indexEnciphered; }
    // False when the index could not be read (damaged, or enciphered under another key): the pack then
    // shows no entries and refuses every write.
    bool IsIndexLoaded() const { return m_indexLoaded; }

private:
    bool Write(std::string_view name, const void* data, std::size_t length, std::uint8_t type, bool alreadyEncoded);
    void Reset();
    void ForgetEntries();
    void MarkUntrustedExtents(std::uint64_t dataFileSize);
    bool EnsureFile(const std::string& path, bool writeIndexHeader);
    bool LoadIndex(CPackDictionary* dictionary, bool replacing);
    void EnterInDictionary(CPackDictionary& dictionary, const CPackEntry& entry, bool replacing);
    bool RewritePlainIndex();
    bool CanWrite(const char* operation, std::string_view name) const;

    bool Encode(std::string_view name, const void* data, std::size_t length, std::uint8_t type,
                std::vector<std::uint8_t>& encoded, const std::uint8_t*& bytes, std::size_t& size);
    // A slot for new data: the oldest fitting free slot of its size class, or a new one at the end.
    struct SSlotChoice {
        CPackEntry slot;
        std::size_t list;
        std::size_t position;  // in the free list, when recycled
        bool recycled;
    };
    bool CanOverwriteInPlace(const CPackEntry& entry, std::uint32_t storedSize, std::uint64_t dataFileSize) const;
    bool StoredBytesEqual(const CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes) const;
    SSlotChoice ChooseSlot(std::uint32_t length, std::uint64_t dataFileSize) const;
    void TakeSlot(const SSlotChoice& choice, const CPackEntry& slot);
    // Frees the slot on disk, then in memory.
    bool ReleaseAndRecord(CFileBase& index, std::uint32_t id, std::uint64_t dataFileSize);
    void AddToFreeList(const CPackEntry& entry, std::uint64_t dataFileSize);
    bool WriteIndex(CFileBase& index, const CPackEntry& entry);
    bool WriteIndex(CFileBase& index, const CPackEntry& entry, std::uint32_t count);
    bool WriteNewData(CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes);
    bool WriteInPlace(CFileBase& data, const CPackEntry& entry, const std::uint8_t* bytes);
    const std::uint8_t* ReadStoredBytes(const CPackEntry& entry);
    bool LockForWriting();

    CPackKeys m_keys;
    std::string m_name;
    std::string m_indexPath;
    std::string m_dataPath;
    std::string m_directory;
    bool m_readOnly = false;
    bool m_indexEnciphered = false;
    bool m_indexLoaded = false;
    std::vector<CPackEntry> m_entries;
    std::unordered_map<std::uint32_t, std::uint32_t> m_nameMap;  // name CRC → id
    std::array<CFreeSlotList, kFreeListCount> m_freeLists;
    std::unordered_map<std::uint32_t, std::uint32_t> m_useCounts;  // id → writes in this session
    // Used slots of the loaded index whose bytes overlap another used slot's or lie past the data file:
    // writing over them in place could destroy another entry, so their next Put relocates them.
    std::unordered_set<std::uint32_t> m_untrustedIds;
    std::vector<std::uint8_t> m_packKey;
    PL_FileLock m_writeLock;
    bool m_heldElsewhere = false;
    // Stored bytes that are unpacked or deciphered right away are read through one view of the whole data
    // file, kept while the pack lives: making and dropping a view per entry (and the TLB flush of every
    // unmapping) costs more than the unpacking. Nothing handed out points into it, so it may be remade
    // when the file grows. Type-0 entries still get their own view, owned by the caller's mapped file.
    CMappedFile m_dataView;
};
