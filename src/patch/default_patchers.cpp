#include "patch/patchers.h"

namespace {

// The patchers this build has. CRC and torrent items join with their own patchers; until then the
// worker reports such items as not applicable.
class DefaultPatcherFactory : public PL_PatcherFactory {
public:
    std::unique_ptr<PL_CrcPatcherBase> CreateCrcPatcher(PL_PatchThread&) override { return nullptr; }
    std::unique_ptr<PL_TorrentPatcherBase> CreateTorrentPatcher(PL_PatchThread&) override { return nullptr; }
    void BuildTextureCache(PL_PatchThread&) override {}
    void CheckSelfUpdate(PL_PatchThread&, PL_MessageList&) override {}
    bool IsRunningAsNewPatcher(PL_PatchThread&) override { return false; }
};

}  // namespace

std::unique_ptr<PL_PatcherFactory> PL_CreateDefaultPatcherFactory() { return std::make_unique<DefaultPatcherFactory>(); }
