#include "patch/texcache/texture_cache_builder.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_list.h"
#include "base/path.h"
#include "pack/buffer_pool.h"
#include "pack/file_base.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/mapped_file.h"
#include "pack/memory_text_file_loader.h"
#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "patch/texcache/dds_writer.h"
#include "patch/texcache/rdch_list.h"
#include "patch/texcache/texture_cache_names.h"
#include "patch/texcache/texture_convert.h"
#include "patch/texcache/texture_worker.h"
#include "platform/file_handle.h"
#include "platform/file_paths.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace {

// The cache holds no keyed entries, so the key's bytes play no part; a key is given because it makes the
// pack load in replacing mode.
constexpr std::size_t kCachePackKeyBytes = 32;
constexpr std::uint8_t kCompressedObject = 1;
// Files of textures fetched ahead of the one being stored wait in memory; past this many bytes no more
// are fetched until the helpers catch up.
constexpr std::uint64_t kMaxBytesFetchedAhead = 64ull * 1024 * 1024;
// How often a build that waits for another patcher's build of the same cache looks again.
constexpr std::chrono::milliseconds kLockPollInterval{100};

struct SCachePair {
    std::string packPath;   // pack folder + "/" + B
    std::string directory;  // what the pack serves in the manager
    std::string listPath;   // the ".rdch"
};

enum class ECacheOutcome { Built, Skipped, Failed, Stopped };

struct SCacheResult {
    ECacheOutcome outcome;
    std::string reason;  // why it failed
};

SCacheResult failed(std::string reason) { return SCacheResult{ECacheOutcome::Failed, std::move(reason)}; }

// A cache counts as finished only when it can be read whole: both files are there, the index loads, and
// every entry it lists lies inside the data file. A cache cut short or missing a file (a copy that
// stopped, a disk that lost a write) is built again.
bool cacheFinished(const std::string& packPath) {
    const std::string final = PL_TextureCache_PackName(packPath);
    if (!PL_FileSystem_Exists(final + ".qpk") || !PL_FileSystem_Exists(final + ".qix")) return false;
    const std::vector<std::uint8_t> key(kCachePackKeyBytes, 0);
    CVornPack cache;
    return cache.Create(nullptr, final, "", true, &key) && cache.IsIndexLoaded() && cache.StoredBytesWithinDataFile();
}

// What a build that stopped between its own renames or before them leaves: the partial pack (when asked;
// only its lock holder may remove it), the temporary file of its index's last rewrite, and a cache under
// the final name that is not whole (one of its renames done, or files damaged since).
void removeLeftovers(const std::string& packPath, bool partialPack) {
    const std::string partial = PL_TextureCache_PartialName(packPath);
    const std::string final = PL_TextureCache_PackName(packPath);
    for (const std::string& file : {partial + ".qix", partial + ".qpk"}) {
        if (partialPack && PL_FileSystem_Exists(file)) PL_File_Remove(file);
    }
    if (!cacheFinished(packPath)) {
        // The data file first: its name is what marks a cache.
        for (const std::string& file : {final + ".qpk", final + ".qix"}) {
            if (PL_FileSystem_Exists(file)) PL_File_Remove(file);
        }
    }
    const std::string indexName(PL_Path_FileName(partial + ".qix"));
    PL_ReplacingWriter_RemoveLeftovers(PL_FileSystem_FolderOf(partial),
                                       [&](const std::string& target) { return target == indexName; });
}

// The pairs of the pack list whose cache is missing.
std::vector<SCachePair> missingCaches(const CMemoryTextFileLoader& lines, const std::string& packFolder) {
    std::vector<SCachePair> pairs;
    for (std::size_t first = 1; first + 1 < lines.GetLineCount(); first += 2) {
        const std::string& directory = lines.GetLineString(first);
        const std::string& base = lines.GetLineString(first + 1);
        if (!PL_Path_IsContainedRelative(base)) {
            PL_Log(PL_LogLevel::Info, "TEXTURE_CACHE_PACK_NAME_REFUSED(name=%s)", base);
            continue;
        }
        const std::string packPath = packFolder + "/" + base;
        if (!PL_FileSystem_Exists(packPath + ".rdch") || cacheFinished(packPath)) continue;
        pairs.push_back(SCachePair{packPath, directory, packPath + ".rdch"});
    }
    return pairs;
}

// A missing or empty list has no entries.
bool readList(const std::string& listPath, std::vector<PL_RdchEntry>& entries) {
    CMappedFile file;
    const std::uint8_t* data = nullptr;
    if (!file.Create(listPath, &data)) {
        entries.clear();
        return true;
    }
    std::string error;
    if (PL_Rdch_Parse(data, file.Size(), entries, &error)) return true;
    PL_Log(PL_LogLevel::Error, "TEXTURE_LIST_DAMAGED(file=%s, reason=%s)", listPath, error);
    return false;
}

// A game pack damaged after it was installed keeps its listed size and time, so the patchers' next check
// would take it for whole without reading it. A time that no list gives makes that check compare its
// bytes, and download it again when they differ. Only a time other than the file's own does that: a
// release may list 1970-01-01 itself (files from an archive that kept no times), and then the pack has it
// already. A pack that a link reaches outside the game folder (the folder the cache works in) keeps its
// time: nothing outside that folder is changed. False when a file kept its time.
bool distrustGamePack(const CVornPack& pack) {
    const std::uint64_t epoch = PL_FileTime_FromUnix(0, 0);
    const std::string gameFolder = PL_Path_Resolved(".");
    bool marked = true;
    for (const std::string& file : {PackPath_ToNative(pack.IndexPath()), PackPath_ToNative(pack.DataPath())}) {
        if (!PL_Path_IsInside(PL_Path_Resolved(file), gameFolder)) {
            PL_Log(PL_LogLevel::Error, "GAME_PACK_TIME_KEPT(file=%s, reason=outside the game folder)", file);
            marked = false;
            continue;
        }
        PL_FileStatus status;
        const bool atEpoch = PL_FileSystem_Status(file, &status) && status.lastWriteTime == epoch;
        if (!PL_File_SetLastWriteTime(file, atEpoch ? PL_FileTime_FromUnix(1, 0) : epoch)) {
            PL_Log(PL_LogLevel::Error, "GAME_PACK_TIME_NOT_CLEARED(file=%s)", file);
            marked = false;
        }
    }
    return marked;
}

// A pack read that failed for want of memory says nothing about the pack; the memory for the file is
// tried again on its own, from the allocator the read takes it from.
bool memoryFor(std::uint64_t bytes) {
    std::uint8_t* probe = CBufferPool::Acquire(static_cast<std::size_t>(bytes));
    if (probe == nullptr) return false;
    CBufferPool::Release(probe, static_cast<std::size_t>(bytes));
    return true;
}

// A helper's answer goes into the cache only when it unpacks to a DDS image; a helper that the decoder
// damaged without ending it cannot slip anything else in.
bool unpacksToDds(const std::vector<std::uint8_t>& object) {
    CLZObject unpacked;
    if (!CLZO::Instance().Decompress(unpacked, object.data(), object.size(), nullptr)) return false;
    return unpacked.GetSize() >= PL_DdsLayout::kDataOffset && std::memcmp(unpacked.GetBuffer(), "DDS ", 4) == 0;
}

enum class ETexture {
    Ready,    // its DDS image is in hand
    LeftOut,  // a verdict on this texture: the cache is finished without it
    Failed,   // not converted for a reason outside it: the cache cannot be finished now
    Stopped,
};

// The textures of one cache, fetched in list order and converted ahead of the one being stored.
class CCacheFill {
public:
    CCacheFill(const std::vector<PL_RdchEntry>& entries, const PL_TextureWorkerSettings& workers)
        : m_entries(entries), m_queue(workers), m_window(static_cast<std::size_t>(m_queue.WorkerCount()) * 2) {}

    // The next texture in list order; its DDS image as a compressed object when ready, else the reason.
    ETexture Next(std::vector<std::uint8_t>& object, std::string& reason, PL_PatcherContext& context) {
        Fetch();
        const SFetched fetched = std::move(m_fetched.front());
        m_fetched.pop_front();
        const std::string& name = m_entries[m_stored++].name;
        if (fetched.kind != ETexture::Ready) {
            reason = fetched.reason;
            if (fetched.kind == ETexture::LeftOut) {
                PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_CONVERTED(name=%s, reason=%s)", name, reason);
            }
            return fetched.kind;
        }
        PL_TextureConversion result;
        const bool taken = m_queue.TakeNext(result, [&context] { return context.KeepRunning(); });
        m_bytesAhead -= fetched.bytes;
        if (!taken) return ETexture::Stopped;
        switch (result.status) {
            case PL_ConversionStatus::Converted:
                if (!unpacksToDds(result.object)) {
                    reason = PL_Format("%s: the converter's answer is no DDS image", name);
                    return ETexture::Failed;
                }
                object = std::move(result.object);
                return ETexture::Ready;
            case PL_ConversionStatus::Refused:
                PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_CONVERTED(name=%s, reason=%s)", name, result.error);
                return ETexture::LeftOut;
            case PL_ConversionStatus::Failed: break;
        }
        reason = PL_Format("%s: %s", name, result.error);
        return ETexture::Failed;
    }

private:
    struct SFetched {
        ETexture kind = ETexture::Ready;
        std::string reason;
        std::uint64_t bytes = 0;  // of the file handed to the queue
    };

    // Keeps every helper busy with a few jobs in hand, so memory stays bounded however long the list.
    void Fetch() {
        while (m_next < m_entries.size() &&
               ((m_queue.Outstanding() < m_window && m_bytesAhead < kMaxBytesFetchedAhead) || m_next == m_stored)) {
            m_fetched.push_back(FetchOne(m_entries[m_next++]));
            m_bytesAhead += m_fetched.back().bytes;
        }
    }

    // An entry that the pack's index lists but that does not unpack proves the pack damaged: no cache is
    // finished from it, and the pack is checked again.
    static SFetched damagedPack(const CVornPack& pack, const std::string& name) {
        PL_Log(PL_LogLevel::Error, "GAME_PACK_DAMAGED(pack=%s, entry=%s)", pack.DataPath(), name);
        const bool marked = distrustGamePack(pack);
        return SFetched{
            ETexture::Failed,
            PL_Format("the game pack %s is damaged: %s does not unpack; %s", PackPath_ToNative(pack.DataPath()), name,
                      marked ? "the next start checks it and downloads it again"
                             : "start the patcher with --verify to check it and download it again"),
            0};
    }

    SFetched FetchOne(const PL_RdchEntry& entry) {
        const auto leftOut = [](std::string reason) { return SFetched{ETexture::LeftOut, std::move(reason), 0}; };
        if (PL_TextureCache_EntryName(entry.name).size() > PackIndexFormat::kMaxNameLength) {
            return leftOut(PL_Format("its cache name is longer than the %zu characters a pack entry may have",
                                     PackIndexFormat::kMaxNameLength));
        }
        CVornPackManager& manager = CVornPackManager::Instance();
        std::uint64_t announced = 0;
        if (!manager.AnnouncedSize(entry.name, &announced)) {
            if (const CVornPack* pack = manager.PackListing(entry.name)) return damagedPack(*pack, entry.name);
            PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_FOUND(name=%s)", entry.name);
            return leftOut("it is not in the game packs");
        }
        // Checked before anything is unpacked: the size comes from the pack, which may lie.
        if (announced > kPL_TextureJobMaxBytes) {
            return leftOut(PL_Format("its file announces %llu bytes, more than any texture may have",
                                     static_cast<unsigned long long>(announced)));
        }
        CMappedFile file;
        const std::uint8_t* data = nullptr;
        if (!manager.Get(file, entry.name, &data)) {
            if (const CVornPack* pack = manager.PackListing(entry.name)) {
                // A key the patcher is never given: the same bytes again would be refused again.
                const CPackEntry* listed = pack->Find(entry.name);
                if (listed != nullptr && pack->LacksKeyFor(*listed)) {
                    return leftOut("it is kept in the game pack under a key the patcher does not have");
                }
                if (!memoryFor(announced)) {
                    return SFetched{ETexture::Failed, PL_Format("%s: memory ran out while it was unpacked", entry.name),
                                    0};
                }
                return damagedPack(*pack, entry.name);
            }
            return leftOut("it cannot be read from the game packs");
        }
        PL_JxrImageInfo info;
        std::string error;
        if (!PL_Jxr_Inspect(data, file.Size(), info, &error)) return leftOut(error);
        m_queue.Submit(std::vector<std::uint8_t>(data, data + file.Size()), entry.mipLevels,
                       PL_Texture_JobMemoryBytes(info, file.Size()));
        return SFetched{ETexture::Ready, {}, file.Size()};
    }

    const std::vector<PL_RdchEntry>& m_entries;
    PL_TextureConversionQueue m_queue;
    std::size_t m_window;
    std::size_t m_next = 0;    // entries fetched so far
    std::size_t m_stored = 0;  // entries handed out so far
    std::uint64_t m_bytesAhead = 0;
    std::deque<SFetched> m_fetched;
};

// Gives the whole cache its own names: the index first, then the data file, whose name marks a
// finished cache. Both files are durable before either is renamed.
bool finishCache(const std::string& packPath, const PL_TextureCacheSettings& settings, std::string& reason) {
    const std::string partial = PL_TextureCache_PartialName(packPath);
    const std::string final = PL_TextureCache_PackName(packPath);
    if (!settings.makeDurable(partial + ".qpk")) {
        reason = "the cache could not be written to the disk";
        return false;
    }
    if (!PL_File_Rename(partial + ".qix", final + ".qix") || !PL_File_Rename(partial + ".qpk", final + ".qpk")) {
        PL_Log(PL_LogLevel::Error, "TEXTURE_CACHE_RENAME_FAILED(pack=%s)", final);
        reason = "the cache could not be given its name";
        return false;
    }
    PL_FileSystem_SyncFolder(PL_FileSystem_FolderOf(final));
    return true;
}

struct SFillScope {
    PL_PatcherContext& context;
    const PL_TextureCacheSettings& settings;
    float base;
    float span;
};

// Fills the cache pack; progress runs from base to base + span.
SCacheResult fillCache(CVornPack& cache, const std::vector<PL_RdchEntry>& entries, const SFillScope& scope) {
    if (!entries.empty()) {
        CCacheFill fill(entries, scope.settings.workers);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!scope.context.KeepRunning()) return SCacheResult{ECacheOutcome::Stopped, {}};
            std::vector<std::uint8_t> object;
            std::string reason;
            const ETexture texture = fill.Next(object, reason, scope.context);
            if (texture == ETexture::Stopped) return SCacheResult{ECacheOutcome::Stopped, {}};
            if (texture == ETexture::Failed) return failed(reason);
            if (texture == ETexture::Ready) {
                // Whatever follows would not fit either on a later try: the cache keeps what it holds.
                if (cache.DataFileSize() + object.size() + 256 > scope.settings.maxCacheBytes) {
                    PL_Log(PL_LogLevel::Error, "TEXTURE_CACHE_FULL(pack=%s, left out=%zu textures from %s on)",
                           cache.Name(), entries.size() - i, entries[i].name);
                    break;
                }
                const std::string name = PL_TextureCache_EntryName(entries[i].name);
                if (!cache.PutStored(name, object.data(), object.size(), kCompressedObject)) {
                    return failed("the cache pack could not be written");
                }
            }
            scope.context.SetItemProgress(scope.base + float(i + 1) / float(entries.size()) * scope.span);
            scope.context.PostProgress();
        }
    }
    cache.DeleteUnreferencedData();
    if (!cache.EncryptIndex()) return failed("the cache pack's index could not be written");
    return SCacheResult{ECacheOutcome::Built, {}};
}

// Opens the partial pack for writing, waiting while another patcher's build holds it.
SCacheResult openPartial(CVornPack& cache, CPackDictionary& dictionary, const SCachePair& pair,
                         PL_PatcherContext& context) {
    const std::vector<std::uint8_t> key(kCachePackKeyBytes, 0);
    bool told = false;
    while (!cache.Create(&dictionary, PL_TextureCache_PartialName(pair.packPath), pair.directory, false, &key)) {
        if (!cache.IsHeldElsewhere()) return failed("the cache pack could not be created");
        if (!told) PL_Log(PL_LogLevel::Info, "TEXTURE_CACHE_WAITING(pack=%s)", pair.packPath);
        told = true;
        std::this_thread::sleep_for(kLockPollInterval);
        if (!context.KeepRunning()) return SCacheResult{ECacheOutcome::Stopped, {}};
    }
    return SCacheResult{ECacheOutcome::Built, {}};
}

// What the standard library threw, as a reason: memory, a thread that could not start (an address-space
// or thread limit), or whatever else it met.
std::string exceptionReason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "memory ran out";
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) {
        return PL_Format("the system refused a thread or a lock: %s", error.what());
    }
    return PL_Format("the system library failed: %s", error.what());
}

SCacheResult buildCache(const SCachePair& pair, const SFillScope& scope) {
    std::vector<PL_RdchEntry> entries;
    if (!readList(pair.listPath, entries)) return SCacheResult{ECacheOutcome::Skipped, {}};
    CPackDictionary dictionary;
    CVornPack cache;
    SCacheResult result = openPartial(cache, dictionary, pair, scope.context);
    if (result.outcome != ECacheOutcome::Built) return result;
    // The lock is held from here on; another patcher may have finished the cache while this one waited.
    if (cacheFinished(pair.packPath)) {
        removeLeftovers(pair.packPath, true);
        return result;
    }
    removeLeftovers(pair.packPath, false);
    if (!cache.Clear()) return failed("the cache pack could not be emptied");
    try {
        result = fillCache(cache, entries, scope);
    } catch (const std::exception& error) {
        // Caught while the lock is held, so the partial pack goes below.
        result = failed(exceptionReason(error));
    }
    if (result.outcome == ECacheOutcome::Built && !finishCache(pair.packPath, scope.settings, result.reason)) {
        result.outcome = ECacheOutcome::Failed;
    }
    if (result.outcome != ECacheOutcome::Built) removeLeftovers(pair.packPath, true);
    return result;
}

SCacheResult buildPack(const SCachePair& pair, const SFillScope& scope) {
    try {
        if (!CVornPackManager::Instance().RegisterPack(pair.packPath, pair.directory)) {
            return failed("the game pack could not be opened");
        }
        return buildCache(pair, scope);
    } catch (const std::exception& error) {
        // The partial pack's lock went with the pack object; the next build clears what is left.
        return failed(exceptionReason(error));
    }
}

PL_TextureCacheResult buildAll(PL_PatcherContext& context, const PL_TextureCacheSettings& settings,
                               PL_MessageList& list) {
    CLZO::Instance();
    CVornPackManager& manager = CVornPackManager::Instance();
    PL_FileStatus folder;
    if (!PL_FileSystem_Status(settings.packFolder, &folder) || !folder.isDirectory) return PL_TextureCacheResult::Built;
    CMappedFile index;
    const std::uint8_t* text = nullptr;
    if (!index.Create(settings.packFolder + "/Index", &text)) return PL_TextureCacheResult::Built;
    CMemoryTextFileLoader lines;
    lines.Bind(index.Size(), text);
    manager.SetSearchMode(true);
    const std::vector<SCachePair> pairs = missingCaches(lines, settings.packFolder);
    const float count = static_cast<float>(pairs.size());
    PL_TextureCacheResult overall = PL_TextureCacheResult::Built;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!context.KeepRunning()) return PL_TextureCacheResult::Stopped;
        const SCachePair& pair = pairs[k];
        context.SetSubText(PL_Format("%s:%s", PL_LocaleTable::Get("MAKING_TEXTURE_CACHE"), pair.packPath), true);
        const SCacheResult result = buildPack(pair, SFillScope{context, settings, float(k) / count, 1.0f / count});
        if (result.outcome == ECacheOutcome::Stopped) return PL_TextureCacheResult::Stopped;
        if (result.outcome == ECacheOutcome::Failed) {
            PL_Log(PL_LogLevel::Error, "TEXTURE_CACHE_NOT_BUILT(pack=%s, reason=%s)", pair.packPath, result.reason);
            list.AddKeyFormat(kPL_MessageError, "TEXTURE_CACHE_FAILED", pair.packPath, result.reason);
            overall = PL_TextureCacheResult::Failed;
        }
        context.SetItemProgress(float(k + 1) / count);
        context.PostProgress();
    }
    return overall;
}

}  // namespace

PL_TextureCacheResult PL_TextureCache_Build(PL_PatcherContext& context, const PL_TextureCacheSettings& settings,
                                            PL_MessageList& list) {
    try {
        return buildAll(context, settings, list);
    } catch (const std::exception& error) {
        // Outside one pack's build: the pack list or the check of the caches.
        const std::string reason = exceptionReason(error);
        PL_Log(PL_LogLevel::Error, "TEXTURE_CACHE_NOT_BUILT(pack=%s, reason=%s)", settings.packFolder, reason);
        list.AddKeyFormat(kPL_MessageError, "TEXTURE_CACHE_FAILED", settings.packFolder, reason);
        return PL_TextureCacheResult::Failed;
    }
}
