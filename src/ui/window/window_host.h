#pragma once
// The window's front end of the patch worker. Reports become the worker events, queued to the panel
// in the order they are made; questions and messages are shown modally on the window thread while the
// worker waits. Every call but BeginClosing comes from the worker's thread.

#include <atomic>
#include <functional>
#include <memory>

#include "patch/patch_host.h"

class PL_SwarmfixPanel;
class wxEvtHandler;

class PL_WindowHost : public PL_PatchHost {
public:
    // trayIcon, when given, receives the configuration before the panel does.
    PL_WindowHost(PL_SwarmfixPanel* panel, wxEvtHandler* trayIcon);

    void PostProgress(const PL_PatchProgress& progress) override;
    void PostHide() override;
    void PostFinished() override;
    void PostComplete(const std::string& text) override;
    void PostError(const std::string& text) override;
    void PostNotice(const std::string& url, int width, int height) override;
    PL_NoticeAnswer& NoticeAnswer() override;
    void PostConfig(const PL_PatchConfig& config) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ShowMainWindow(bool show) override;
    void LaunchGame() override;
    void SetNewPatcherPending(bool pending) override;

    // The window is closing (window thread): a worker waiting for a box stops waiting, and nothing
    // more is shown.
    void BeginClosing() { m_closing = true; }

private:
    // Runs the call on the window thread, after everything queued before it, and waits until it has
    // run or the window closes; false when it did not run.
    bool RunOnWindowThread(std::function<void()> call);

    PL_SwarmfixPanel* m_panel;
    wxEvtHandler* m_trayIcon;
    std::atomic<bool> m_closing{false};
};
