#pragma once
// The texture cache: after the foreground patch phase, the JPEG XR textures that a game pack's ".rdch"
// list names are converted into DDS images, stored in a companion pack "<pack>_texcache" beside it.
//
// The pack list "<pack folder>/Index" names the packs: line 0 is ignored, then pairs of lines give the
// directory a pack serves and its base name B inside the pack folder. A pack gets its cache when
// "B.rdch" exists and its cache is not finished: "B_texcache.qpk" and "B_texcache.qix" are both there and
// the cache opens with every entry of its index inside its data file. Every game pack taken is registered
// with the pack manager, which then serves the textures, packs first.
//
// A cache is built under a temporary name ("B_texcache.partial") and renamed to its own only when whole,
// so an interrupted build (a stop request, a crash, a power loss) never leaves a cache that looks
// finished; its leftovers are removed by the next build. The partial pack is locked while it is built
// (CVornPack::Create), so a second patcher on the same game folder (another user's) waits for the first
// instead of writing the same files. Conversions run in helper processes, one per usable processor
// (texture_conversion_queue.h) while the pack is written in list order.
//
// What finishes a cache without a texture is a verdict on that texture alone, the same on every later
// try: it is not in the game packs, its cache name is too long for the pack, it is larger than a texture
// may be, the game pack keeps it under a key the patcher lacks, or the converter refused it
// (texture_conversion_queue.h). A cache whose data would pass the
// pack format's 4 GiB limit stops there and keeps what it holds. Anything else that goes wrong (a game
// pack that does not open, a conversion that fails for want of memory, time, a thread or a helper, a disk
// that cannot take the pack) leaves no finished cache, so the next start builds it again. A texture that
// a game pack's index lists but that does not unpack proves that pack damaged: the cache fails, and the
// pack's files lose their time, so the patchers' next check compares their bytes and downloads them again
// (a file that a link reaches outside the game folder keeps its time; the line points to --verify).
//
// Runs on the worker thread; the stop request is seen between textures.

#include <cstdint>
#include <functional>
#include <string>

#include "pack/vorn_pack.h"
#include "patch/patcher_context.h"
#include "patch/texcache/texture_conversion_queue.h"
#include "platform/file_system.h"

class PL_MessageList;

struct PL_TextureCacheSettings {
    std::string packFolder = "pack";
    PL_TextureWorkerSettings workers;
    // The most data a cache pack may hold.
    std::uint64_t maxCacheBytes = CVornPack::kMaxDataFileSize;
    // Makes everything written to the file system that holds the path durable; a finished cache is renamed
    // into place only after it succeeded.
    std::function<bool(const std::string& path)> makeDurable = PL_FileSystem_SyncAll;
};

enum class PL_TextureCacheResult {
    // Every missing cache is built, or none was missing (a pack whose list is damaged is left without
    // one: no later try can do better).
    Built,
    // At least one cache is not built for a reason that a later start may not meet; one level-2 line each.
    Failed,
    Stopped,
};

// Builds every missing cache. Missing folders and lists end the step quietly.
PL_TextureCacheResult PL_TextureCache_Build(PL_PatcherContext& context, const PL_TextureCacheSettings& settings,
                                            PL_MessageList& list);
