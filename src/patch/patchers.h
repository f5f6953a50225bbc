#pragma once
// The pieces the worker drives: the CRC patcher, the torrent patcher, the texture cache and the
// self-update. The worker reaches them through these interfaces and a factory, so each can be built
// and tested on its own; a kind the factory cannot make fails the run with a clear line. They reach
// the worker only through the context they are given (patch/patcher_context.h), which outlives them.
// Every call here comes from the worker thread.

#include <memory>
#include <string>
#include <vector>

#include "patch/patch_config.h"
#include "patch/patcher_context.h"

class PL_MessageList;
struct PL_SelfUpdateSettings;

class PL_CrcPatcherBase {
public:
    virtual ~PL_CrcPatcherBase() = default;
    // Brings the files of one CRC item up to date.
    virtual bool Run(const PL_PatchItem& item, PL_PatchConfig& config, PL_MessageList& list) = 0;
};

class PL_TorrentPatcherBase {
public:
    virtual ~PL_TorrentPatcherBase() = default;
    virtual bool Setup(PL_PatchConfig& config, PL_MessageList& list) = 0;
    // Runs the torrent items of the list and advances the worker's step for each.
    virtual bool Run(PL_PatchConfig& config, const std::vector<PL_PatchItem>& items, PL_MessageList& list) = 0;
    virtual bool SeedAndPause(PL_PatchConfig& config) = 0;
    virtual void Close() = 0;
};

// What the self-update check did to the run.
enum class PL_SelfUpdateOutcome {
    Continue,    // no hand-over (none announced, already current, or it failed quietly): patch on
    HandedOver,  // another patcher was started to carry on: this one patches nothing more
    Failed,      // a new patcher could not replace the current one; the error was posted
};

class PL_PatcherFactory {
public:
    virtual ~PL_PatcherFactory() = default;
    // Null when this build cannot apply that kind of item.
    virtual std::unique_ptr<PL_CrcPatcherBase> CreateCrcPatcher(PL_PatcherContext& context) = 0;
    virtual std::unique_ptr<PL_TorrentPatcherBase> CreateTorrentPatcher(PL_PatcherContext& context) = 0;
    virtual void BuildTextureCache(PL_PatcherContext& context) = 0;
    // The self-update check after loading the configuration. Loading succeeds whatever it says; after a
    // hand-over or its failure the worker patches nothing, so two patchers never write one folder.
    virtual PL_SelfUpdateOutcome CheckSelfUpdate(PL_PatcherContext& context, PL_MessageList& list) = 0;
    // Whether this process is a new patcher that is about to replace the running one.
    virtual bool IsRunningAsNewPatcher(PL_PatcherContext& context) = 0;
};

// The factory of this build; the self-update settings come from the deployment and the front end.
std::unique_ptr<PL_PatcherFactory> PL_CreateDefaultPatcherFactory(const PL_SelfUpdateSettings& selfUpdate);
