#pragma once
// The application object: runs the start-up steps with real message boxes, and (once the window
// exists) the main loop.

#include <wx/app.h>
#include <wx/timer.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/core/app_context.h"
#include "app/core/startup.h"

class PL_SwarmfixApp : public wxApp {
public:
    PL_SwarmfixApp(PL_AppContext& context, std::string executablePath);

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    PL_StartupResult StartupResult() const { return m_startupResult; }

    // A stop signal (SIGTERM, which a logout or a shutdown sends, or SIGINT) has come: the program ends
    // with 0 as its exit command ends it. Called from wherever the window thread is, a menu's or a
    // box's loop included.
    void BeginStop();

private:
    // One step of the stop, run again until the program has ended: the popups and boxes are closed,
    // and once their loops have unwound the window is destroyed and the loop still running ends.
    void ContinueStop();

    PL_AppContext& m_context;
    std::string m_executablePath;
    PL_StartupResult m_startupResult = PL_StartupResult::Failed;
    // A second start shows this window.
    std::unique_ptr<class PL_InstanceWakeListener> m_wakeListener;
    // The stop signals, watched by the window thread's loop.
    std::unique_ptr<class PL_StopSignalPipe> m_stopSignals;
    std::unique_ptr<class wxEventLoopSourceHandler> m_stopWatch;
    std::unique_ptr<class wxEventLoopSource> m_stopSource;
    bool m_stopping = false;
    bool m_windowClosed = false;
    std::chrono::steady_clock::time_point m_stopSince;
    wxTimer m_stopStep;
};
