#include "patch/crc/crc_patcher.h"
#include "patch/patchers.h"
#include "patch/texcache/texture_cache_builder.h"
#include "patch/torrent/swarmfixer.h"

namespace {

// The patchers this build has.
class DefaultPatcherFactory : public PL_PatcherFactory {
public:
    std::unique_ptr<PL_CrcPatcherBase> CreateCrcPatcher(PL_PatcherContext& context) override {
        return std::make_unique<PL_CrcPatcher>(&context);
    }
    std::unique_ptr<PL_TorrentPatcherBase> CreateTorrentPatcher(PL_PatcherContext& context) override {
        return std::make_unique<PL_Swarmfixer>(&context);
    }
    bool BuildTextureCache(PL_PatcherContext& context, PL_MessageList& list) override {
        return PL_TextureCache_Build(context, PL_TextureCacheSettings{}, list) == PL_TextureCacheResult::Built;
    }
    void CheckSelfUpdate(PL_PatcherContext&, PL_MessageList&) override {}
    bool IsRunningAsNewPatcher(PL_PatcherContext&) override { return false; }
};

}  // namespace

std::unique_ptr<PL_PatcherFactory> PL_CreateDefaultPatcherFactory() { return std::make_unique<DefaultPatcherFactory>(); }
