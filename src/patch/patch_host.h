#pragma once
// The worker's front end: what the worker reports and asks while it runs. The window implements it
// by posting events to its thread and running modal boxes there; the console prints; tests record.
// Every call comes from the worker's thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "patch/patch_config.h"
#include "patch/patch_progress.h"

// The player's answer to the notice: the front end sets the flag, then signals; the worker reads the
// flag only after its wait succeeded. It is never reset, so a notice is answered once per run.
class PL_NoticeAnswer {
public:
    void Answer(bool accepted);
    // False when the time ran out before an answer came.
    bool Wait(std::chrono::milliseconds timeout);
    bool Accepted() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_answered = false;
    bool m_accepted = false;
};

class PL_PatchHost {
public:
    virtual ~PL_PatchHost() = default;

    virtual void PostProgress(const PL_PatchProgress& progress) = 0;
    virtual void PostHide() = 0;
    virtual void PostFinished() = 0;
    // text: the string table's "terminate" when the program should close after the game started.
    virtual void PostComplete(const std::string& text) = 0;
    virtual void PostError(const std::string& text) = 0;
    // Shows the notice page; the answer arrives through NoticeAnswer().
    virtual void PostNotice(const std::string& url, int width, int height) = 0;
    virtual PL_NoticeAnswer& NoticeAnswer() = 0;
    virtual void PostConfig(const PL_PatchConfig& config) = 0;
    // A modal message with the NOTICE caption; returns when the player closed it.
    virtual void ShowMessage(const std::string& text) = 0;
    // A yes/no question; true for yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void ShowMainWindow(bool show) = 0;
    // Auto-start after the foreground phase: asks the front end to start the game. The front end does
    // it on its own thread, after the reports posted before (the window posts the request to itself;
    // the console starts the game once the run has ended well), never on the worker's.
    virtual void LaunchGame() = 0;
    // The self-update tells the front end that a new patcher waits to take over.
    virtual void SetNewPatcherPending(bool pending) = 0;
    // Whether the worker stays idle after the finishing step until it is stopped (the window keeps
    // seeding from the tray); a front end that ends after the run returns false.
    virtual bool IdleAfterFinish() const { return true; }
};
