#pragma once
// The texture cache: after the foreground patch phase, the JPEG XR textures that a game pack's ".rdch"
// list names are converted into DDS images, stored in a companion pack "<pack>_texcache" beside it.
//
// The pack list "<pack folder>/Index" names the packs: line 0 is ignored, then pairs of lines give the
// directory a pack serves and its base name B inside the pack folder. A pack gets its cache when
// "B.rdch" exists and "B_texcache.qpk" does not. Every game pack taken is registered with the pack
// manager, which then serves the textures, packs first.
//
// A cache is built under a temporary name ("B_texcache.partial") and renamed to its own only when whole,
// so an interrupted build (a stop request, a crash, a power loss) never leaves a cache that looks
// finished; its leftovers are removed by the next build. Conversions run in helper processes on every
// core (texture_conversion_queue.h) while the pack is written in list order.
//
// Runs on the worker thread; the stop request is seen between textures.

#include <string>

#include "patch/patcher_context.h"
#include "patch/texcache/texture_conversion_queue.h"

struct PL_TextureCacheSettings {
    std::string packFolder = "pack";
    PL_TextureWorkerSettings workers;
};

// Builds every missing cache. Nothing here fails the run: missing folders and lists end the step
// quietly, a texture that cannot be fetched or converted is left out, and a list that is damaged or a
// pack that cannot be written leaves that pack without a cache (each noted in the log).
void PL_TextureCache_Build(PL_PatcherContext& context, const PL_TextureCacheSettings& settings);
