#include "patch/texcache/texture_cache_builder.h"

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "base/format.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/path.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/mapped_file.h"
#include "pack/memory_text_file_loader.h"
#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "patch/texcache/dds_writer.h"
#include "patch/texcache/rdch_list.h"
#include "patch/texcache/texture_cache_names.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace {

// The cache holds no keyed entries, so the key's bytes play no part; a key is given because it makes the
// pack load in replacing mode.
constexpr std::size_t kCachePackKeyBytes = 32;
constexpr std::uint8_t kCompressedObject = 1;

struct SCachePair {
    std::string packPath;   // pack folder + "/" + B
    std::string directory;  // what the pack serves in the manager
    std::string listPath;   // the ".rdch"
};

// A build that stopped between its own renames or before them leaves the partial pack, and perhaps the
// temporary file of its index's last rewrite.
void removeLeftovers(const std::string& packPath) {
    const std::string partial = PL_TextureCache_PartialName(packPath);
    for (const char* extension : {".qix", ".qpk"}) {
        const std::string file = partial + extension;
        if (PL_FileSystem_Exists(file)) PL_File_Remove(file);
    }
    const std::string indexName(PL_Path_FileName(partial + ".qix"));
    PL_ReplacingWriter_RemoveLeftovers(PL_FileSystem_FolderOf(partial),
                                       [&](const std::string& target) { return target == indexName; });
}

// The pairs of the pack list whose cache is missing; leftovers of earlier builds go on the way.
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
        removeLeftovers(packPath);
        if (!PL_FileSystem_Exists(packPath + ".rdch")) continue;
        if (PL_FileSystem_Exists(PL_TextureCache_PackName(packPath) + ".qpk")) continue;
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

// A helper's answer goes into the cache only when it unpacks to a DDS image; a helper that the decoder
// damaged without ending it cannot slip anything else in.
bool unpacksToDds(const std::vector<std::uint8_t>& object) {
    CLZObject unpacked;
    if (!CLZO::Instance().Decompress(unpacked, object.data(), object.size(), nullptr)) return false;
    return unpacked.GetSize() >= PL_DdsLayout::kDataOffset && std::memcmp(unpacked.GetBuffer(), "DDS ", 4) == 0;
}

// The textures of one cache, fetched in list order and converted ahead of the one being stored.
class CCacheFill {
public:
    CCacheFill(const std::vector<PL_RdchEntry>& entries, const PL_TextureWorkerSettings& workers)
        : m_entries(entries), m_queue(workers), m_window(static_cast<std::size_t>(m_queue.WorkerCount()) * 2) {}

    // The next texture in list order: true with its DDS image as a compressed object, or false when it was
    // left out. Returns false in `running` when the stop request came while waiting.
    bool Next(std::vector<std::uint8_t>& object, PL_PatcherContext& context, bool& running) {
        Fetch();
        const std::size_t index = m_stored++;
        const bool fetched = m_fetched.front();
        m_fetched.pop_front();
        running = true;
        if (!fetched) return false;
        PL_TextureConversion result;
        if (!m_queue.TakeNext(result, [&context] { return context.KeepRunning(); })) {
            running = false;
            return false;
        }
        if (!result.converted) {
            PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_CONVERTED(name=%s, reason=%s)", m_entries[index].name, result.error);
            return false;
        }
        if (!unpacksToDds(result.object)) {
            PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_CONVERTED(name=%s, reason=the answer is no DDS image)",
                   m_entries[index].name);
            return false;
        }
        object = std::move(result.object);
        return true;
    }

private:
    // Keeps every helper busy with a few jobs in hand, so memory stays bounded however long the list.
    void Fetch() {
        CVornPackManager& manager = CVornPackManager::Instance();
        while (m_next < m_entries.size() && (m_queue.Outstanding() < m_window || m_next == m_stored)) {
            const PL_RdchEntry& entry = m_entries[m_next++];
            CMappedFile file;
            const std::uint8_t* data = nullptr;
            if (!manager.Get(file, entry.name, &data)) {
                PL_Log(PL_LogLevel::Info, "TEXTURE_NOT_FOUND(name=%s)", entry.name);
                m_fetched.push_back(false);
                continue;
            }
            m_queue.Submit(std::vector<std::uint8_t>(data, data + file.Size()), entry.mipLevels);
            m_fetched.push_back(true);
        }
    }

    const std::vector<PL_RdchEntry>& m_entries;
    PL_TextureConversionQueue m_queue;
    std::size_t m_window;
    std::size_t m_next = 0;    // entries fetched so far
    std::size_t m_stored = 0;  // entries handed out so far
    std::deque<bool> m_fetched;
};

// Gives the whole cache its own names: the index first, then the data file, whose name marks a
// finished cache. Both files are durable before either is renamed.
bool finishCache(const std::string& packPath) {
    const std::string partial = PL_TextureCache_PartialName(packPath);
    const std::string final = PL_TextureCache_PackName(packPath);
    PL_FileSystem_SyncAll(partial + ".qpk");
    if (!PL_File_Rename(partial + ".qix", final + ".qix") || !PL_File_Rename(partial + ".qpk", final + ".qpk")) {
        PL_Log(PL_LogLevel::Error, "TEXTURE_CACHE_RENAME_FAILED(pack=%s)", final);
        return false;
    }
    PL_FileSystem_SyncFolder(PL_FileSystem_FolderOf(final));
    return true;
}

enum class ECacheOutcome { Built, Failed, Stopped };

// Fills the partial cache pack; progress runs from base to base + span.
ECacheOutcome fillCache(PL_PatcherContext& context, const PL_TextureWorkerSettings& workers, const SCachePair& pair,
                        const std::vector<PL_RdchEntry>& entries, float base, float span) {
    CPackDictionary dictionary;
    auto cache = std::make_unique<CVornPack>();
    const std::vector<std::uint8_t> key(kCachePackKeyBytes, 0);
    if (!cache->Create(&dictionary, PL_TextureCache_PartialName(pair.packPath), pair.directory, false, &key)) {
        return ECacheOutcome::Failed;
    }
    if (!entries.empty()) {
        CCacheFill fill(entries, workers);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!context.KeepRunning()) return ECacheOutcome::Stopped;
            std::vector<std::uint8_t> object;
            bool running = true;
            if (fill.Next(object, context, running)) {
                const std::string name = PL_TextureCache_EntryName(entries[i].name);
                if (!cache->PutStored(name, object.data(), object.size(), kCompressedObject)) {
                    return ECacheOutcome::Failed;
                }
            }
            if (!running) return ECacheOutcome::Stopped;
            context.SetItemProgress(base + float(i + 1) / float(entries.size()) * span);
            context.PostProgress();
        }
    }
    cache->DeleteUnreferencedData();
    if (!cache->EncryptIndex()) return ECacheOutcome::Failed;
    return ECacheOutcome::Built;
}

ECacheOutcome buildCache(PL_PatcherContext& context, const PL_TextureWorkerSettings& workers, const SCachePair& pair,
                         float base, float span) {
    std::vector<PL_RdchEntry> entries;
    if (!readList(pair.listPath, entries)) return ECacheOutcome::Failed;
    ECacheOutcome outcome = fillCache(context, workers, pair, entries, base, span);
    if (outcome == ECacheOutcome::Built && !finishCache(pair.packPath)) outcome = ECacheOutcome::Failed;
    if (outcome != ECacheOutcome::Built) removeLeftovers(pair.packPath);
    return outcome;
}

}  // namespace

void PL_TextureCache_Build(PL_PatcherContext& context, const PL_TextureCacheSettings& settings) {
    CLZO::Instance();
    CVornPackManager& manager = CVornPackManager::Instance();
    PL_FileStatus folder;
    if (!PL_FileSystem_Status(settings.packFolder, &folder) || !folder.isDirectory) return;
    CMappedFile index;
    const std::uint8_t* text = nullptr;
    if (!index.Create(settings.packFolder + "/Index", &text)) return;
    CMemoryTextFileLoader lines;
    lines.Bind(index.Size(), text);
    manager.SetSearchMode(true);
    const std::vector<SCachePair> pairs = missingCaches(lines, settings.packFolder);
    const float count = static_cast<float>(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!context.KeepRunning()) return;
        const SCachePair& pair = pairs[k];
        manager.RegisterPack(pair.packPath, pair.directory);
        context.SetSubText(PL_Format("%s:%s", PL_LocaleTable::Get("MAKING_TEXTURE_CACHE"), pair.packPath), true);
        if (buildCache(context, settings.workers, pair, float(k) / count, 1.0f / count) == ECacheOutcome::Stopped) {
            return;
        }
        context.SetItemProgress(float(k + 1) / count);
        context.PostProgress();
    }
}
