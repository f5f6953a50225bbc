#pragma once
// The application object: runs the start-up steps with real message boxes, and (once the window
// exists) the main loop.

#include <wx/app.h>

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

private:
    PL_AppContext& m_context;
    std::string m_executablePath;
    PL_StartupResult m_startupResult = PL_StartupResult::Failed;
    // A second start shows this window.
    std::unique_ptr<class PL_InstanceWakeListener> m_wakeListener;
};

// The stop signals' way out: the frame's own destroy, which closes an open notice first.
void PL_CloseMainWindow();
