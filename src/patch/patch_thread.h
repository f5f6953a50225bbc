#pragma once
// The patch worker: the program's main sequence on its own thread. It loads and merges the
// configuration, asks the notice, checks for a newer patcher, runs the foreground list, builds the
// texture cache, reports completion, runs the background list, deletes the listed files, seeds,
// reports the finished state and then idles until it is stopped. Everything the player sees goes to
// the front end (PL_PatchHost).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/worker_registry.h"
#include "patch/patch_config.h"
#include "patch/patch_host.h"
#include "patch/patch_progress.h"
#include "patch/patchers.h"

class PL_AppContext;
class PL_MessageList;

class PL_PatchThread : public PL_StoppableWorker {
public:
    enum class ListKind { Foreground, Background };
    enum class DeletionKind { Before, After };
    static constexpr std::chrono::milliseconds kNoticeWait{3600000};

    PL_PatchThread(PL_AppContext& app, PL_PatchHost& host, std::unique_ptr<PL_PatcherFactory> factory);
    ~PL_PatchThread() override;

    // Starts the thread and registers it with the application's worker registry.
    bool Start();
    // Waits for the thread function to end (after it left the registry).
    void Join();
    void RequestStop() override { m_stopRequested.store(true, std::memory_order_release); }

    // The run; returns 0.
    int Entry();

    // ---- services for the pieces that run inside the worker ----
    bool KeepRunning() const { return !m_stopRequested.load(std::memory_order_acquire); }
    void SetMainText(const std::string& text);
    void SetSubText(const std::string& text, bool showPercent);
    void AdvanceTotal(float x);
    void SetSubProgress(float x, float sub);
    void PostProgress();
    void ShowMessage(const std::string& text) { m_host.ShowMessage(text); }
    void PostHide() { m_host.PostHide(); }
    bool AskNotice(const std::string& url, int width, int height);

    PL_PatchProgress m_progress;
    PL_PatchConfig m_stPatchConfig;
    std::vector<PL_PatchItem> m_foregroundPatches;
    std::vector<PL_PatchItem> m_backgroundPatches;
    std::vector<PL_DeleteInfo> m_deleteList;

    PL_AppContext& App() { return m_app; }
    PL_PatchHost& Host() { return m_host; }
    // The program folder with its trailing separator, as the configuration merge uses it.
    const std::string& ProgramFolder() const { return m_programFolder; }

    // ---- steps of the run (public for tests) ----
    bool LoadConfig(PL_MessageList& list);
    bool CreatePatchers(PL_MessageList& list);
    bool RunPatchList(ListKind kind, PL_MessageList& list);
    void RunDeletions(DeletionKind kind);
    bool FinishPatch();

    // Tests shorten the notice wait; the default is one hour.
    void SetNoticeWait(std::chrono::milliseconds wait) { m_noticeWait = wait; }

private:
    void ResetProgress();
    bool CreatePatchersFor(const std::vector<PL_PatchItem>& items, PL_MessageList& list, bool& result);
    void DestroyPatchers();

    PL_AppContext& m_app;
    PL_PatchHost& m_host;
    std::unique_ptr<PL_PatcherFactory> m_factory;
    std::atomic<bool> m_stopRequested{false};
    std::unique_ptr<PL_TorrentPatcherBase> m_swarmfixer;
    std::unique_ptr<PL_CrcPatcherBase> m_crcPatcher;
    std::string m_programFolder;
    std::chrono::milliseconds m_noticeWait = kNoticeWait;
    std::thread m_thread;
};
