#pragma once
// The program's only top-level window. With a skin it has no caption or border and takes its outline
// from the background's pure black pixels. It owns the tray icon, the worker's front end and the
// worker; destroying it closes an open notice first, stops the worker (at most 10 s of waiting, then
// the process ends) and deletes the skin. Esc does what the skin's CLOSE button does. Window thread
// only.

#include <wx/frame.h>

#include <functional>
#include <memory>

#include "patch/selfupdate/self_update.h"
#include "patch/worker_setup.h"

class PL_PatchThread;
class PL_RateQueue;
class PL_SwarmfixPanel;
class PL_SwarmfixTaskBarIcon;
class PL_WindowHost;

class PL_SwarmfixFrame : public wxFrame {
public:
    static constexpr int kFrameId = 1;

    // The tray menu's bandwidth choices go on the queue.
    PL_SwarmfixFrame(const wxString& title, PL_RateQueue& bandwidthQueue);
    ~PL_SwarmfixFrame() override;

    // Starts the patch worker for the panel and the tray icon. stopWorkers is the process's shutdown of
    // its workers, run when the frame is destroyed.
    void StartWorker(const PL_WorkerSetup& setup, const PL_SelfUpdateSettings& selfUpdate,
                     std::function<void()> stopWorkers);
    bool Destroy() override;
    // The program is ending from outside (a stop signal): no box opens from now on, and the notice
    // (refused), message boxes and menus open now are closed. Whether any was open.
    bool EndPopups();

    PL_SwarmfixPanel* Panel() const { return m_panel; }
    // Whether a notification area shows the icon now: without one a hidden window could not be
    // brought back, so the window is minimised instead of hidden.
    bool HasTrayIcon() const;

private:
    void ApplyIcon();
    void ApplyShape();

    PL_SwarmfixPanel* m_panel = nullptr;
    std::unique_ptr<PL_SwarmfixTaskBarIcon> m_trayIcon;
    std::unique_ptr<PL_WindowHost> m_host;
    std::unique_ptr<PL_PatchThread> m_worker;
    std::function<void()> m_stopWorkers;
    bool m_destroying = false;
};
