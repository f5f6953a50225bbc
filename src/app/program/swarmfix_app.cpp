#include "app/program/swarmfix_app.h"

#include "app/program/window_module_entry.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <cstdio>
#include <cstdlib>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_box.h"
#include "base/message_list.h"
#include "base/version.h"
#include "platform/instance_wake.h"
#include "platform/stop_signals.h"
#include "ui/window/clipboard_hand_over.h"
#include "ui/window/skin.h"
#include "ui/window/swarmfix_frame.h"
#include "ui/window/swarmfix_panel.h"
#include "ui/window/toolkit_popups.h"

namespace {

void showBox(const std::string& message, const std::string& caption, PL_MessageBoxStyle style) {
    if (!wxThread::IsMain()) {
        // Boxes from workers reach the window through its own events; this hook only serves the
        // window thread, so anything else is reported on stderr rather than touching the toolkit.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
        return;
    }
    long flags = wxOK | wxCENTRE;
    if (style == PL_MessageBoxStyle::Information) flags = wxOK | wxICON_INFORMATION;
    if (style == PL_MessageBoxStyle::Error) flags = wxOK | wxICON_ERROR;
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), flags);
}

// Toolkit assertions are a developer's matter: they go to the log, never to a dialog.
void logAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
               const wxString& message) {
    PL_Log_Print(1024, -1, file.utf8_str(), line, function.utf8_str(), "wxWidgets assertion %s failed: %s",
                 std::string(condition.utf8_str()), std::string(message.utf8_str()));
}

// The toolkit's own messages (a font it cannot find, an image it cannot read) go to the log: a player
// never sees a toolkit dialog.
class LogToFile : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override {
        PL_Log(level <= wxLOG_Error ? PL_LogLevel::Error : PL_LogLevel::Info, "wxWidgets: %s",
               std::string(message.utf8_str()));
    }
};

// The loop's watch on the stop signals' pipe.
class StopSignalWatch : public wxEventLoopSourceHandler {
public:
    StopSignalWatch(PL_StopSignalPipe& pipe, PL_SwarmfixApp& app) : m_pipe(pipe), m_app(app) {}
    void OnReadWaiting() override {
        if (m_pipe.Take()) m_app.BeginStop();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    PL_StopSignalPipe& m_pipe;
    PL_SwarmfixApp& m_app;
};

// How long the toolkit's nested loops get to unwind before the program ends without them.
constexpr std::chrono::seconds kUnwindWait{5};

}  // namespace

PL_SwarmfixApp::PL_SwarmfixApp(PL_AppContext& context, std::string executablePath)
    : m_context(context), m_executablePath(std::move(executablePath)) {}

bool PL_SwarmfixApp::OnInit() {
    // The command line was parsed before the display was opened; the toolkit's own parsing is skipped.
    PL_MessageBox_SetHook(showBox);
    m_startupResult = PL_Startup_Run(m_context, m_executablePath);
    if (m_startupResult == PL_StartupResult::AnotherInstance) {
        // The running patcher may be hidden in the tray: it shows its window, and this start ends.
        PL_InstanceWake_Send();
        return false;
    }
    if (m_startupResult != PL_StartupResult::Ready) {
        return false;
    }
    // SIGTERM and SIGINT end the program as the exit command does: the worker stops and saves its
    // resume data. The handler only writes to a pipe, which this thread's loop watches.
    m_stopSignals = std::make_unique<PL_StopSignalPipe>(0);
    if (m_stopSignals->ReadFd() >= 0) {
        m_stopWatch = std::make_unique<StopSignalWatch>(*m_stopSignals, *this);
        m_stopSource.reset(
            wxEventLoopBase::AddSourceForFD(m_stopSignals->ReadFd(), m_stopWatch.get(), wxEVENT_SOURCE_INPUT));
    }
    m_stopStep.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ContinueStop(); });
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);

    PL_MessageList list;
    if (!PL_Skin::Create(PL_LocaleTable::Get("LauncherSkin"), list, m_context.m_urlSettings.handOver.marker)) {
        PL_MessageBox_Show(list.GetText(), kPL_ProductWord, PL_MessageBoxStyle::Information);
        PL_LocaleTable::Destroy();
        m_startupResult = PL_StartupResult::Failed;
        return false;
    }
    auto* frame =
        new PL_SwarmfixFrame(wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_PATCH")), m_context.m_bandwidthQueue);
    frame->Panel()->SetGameLaunchSettings(m_context.GameLaunchSettings());
    frame->StartWorker(m_context.WorkerSetup(), m_context.SelfUpdateSettings(),
                       [this] { m_context.ShutdownWorkers(0); });
    frame->Show();
    SetTopWindow(frame);
    m_wakeListener = std::make_unique<PL_InstanceWakeListener>([this] { CallAfter([] { PL_ShowMainWindow(true); }); });
    return true;
}

void PL_SwarmfixApp::BeginStop() {
    if (m_stopping) return;
    m_stopping = true;
    m_stopSince = std::chrono::steady_clock::now();
    PL_Log(PL_LogLevel::Info, "Stop signal: the program ends as its exit command ends it");
    ContinueStop();
}

void PL_SwarmfixApp::ContinueStop() {
    auto* frame = m_windowClosed ? nullptr : dynamic_cast<PL_SwarmfixFrame*>(GetTopWindow());
    // Without the window (a box of its own start-up, the key's wait) there may still be boxes.
    const bool closed = frame ? frame->EndPopups() : PL_Toolkit_EndPopups() > 0;
    if (closed) PL_Log(PL_LogLevel::Info, "Stop signal: the open popups and boxes are closed");
    if (PL_Toolkit_InNestedLoop()) {
        // A window destroyed under a running menu or box leaves its loop holding destroyed windows: the
        // window goes once the loop has returned, which closing it has asked for.
        if (std::chrono::steady_clock::now() - m_stopSince < kUnwindWait) {
            m_stopStep.StartOnce(20);
            return;
        }
        PL_Log(PL_LogLevel::Info, "Stop signal: a popup's loop did not return; the program ends without the window");
        m_context.ShutdownWorkers(0);
        PL_Log_Close();
        std::_Exit(0);
    }
    if (!m_windowClosed) {
        m_windowClosed = true;
        if (frame) frame->Destroy();
        // The frame goes at the next idle time, which nothing else may bring soon.
        wxWakeUpIdle();
        m_stopStep.StartOnce(50);
        return;
    }
    // The window is gone: whatever loop still runs (one that serves the game's key, say) ends.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->ScheduleExit();
}

int PL_SwarmfixApp::OnRun() {
    // A window that closed during start-up leaves nothing to run.
    if (!GetTopWindow()) {
        return 0;
    }
    const int code = wxApp::OnRun();
    // The window is gone; the game may not have read its key yet. A stopped program leaves the key to a
    // clipboard manager only: the session it ran in is ending.
    PL_ClipboardHandOver_Finish(m_stopping ? std::chrono::milliseconds(0) : kPL_ClipboardServeLimit);
    // A stop during the wait ends the wait, and the program with 0.
    return m_stopping ? 0 : code;
}

int PL_SwarmfixApp::OnExit() {
    m_stopStep.Stop();
    m_stopSource.reset();
    m_stopWatch.reset();
    m_stopSignals.reset();
    m_wakeListener.reset();
    PL_LocaleTable::Destroy();
    return 0;
}

// The module's entry (window_module_entry.h).
extern "C" __attribute__((visibility("default"))) int PL_WindowModule_Run(int argc, char** argv, PL_AppContext* context,
                                                                          const std::string* executablePath) {
    wxSetAssertHandler(logAssert);
    delete wxLog::SetActiveTarget(new LogToFile);
    auto* app = new PL_SwarmfixApp(*context, *executablePath);
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) {
        // A failed start may already have deleted the application object it was given (it then holds
        // none); deleting it again here crashed every start whose display could not be opened.
        if (wxApp::GetInstance() == app) {
            wxApp::SetInstance(nullptr);
            delete app;
        }
        delete wxLog::SetActiveTarget(nullptr);
        return kPL_WindowModule_NoDisplay;
    }
    int code;
    if (app->CallOnInit()) {
        code = app->OnRun();
        app->OnExit();
    } else {
        code = PL_WindowProgram_ExitCodeFor(app->StartupResult());
    }
    PL_MessageBox_SetHook(nullptr);
    wxEntryCleanup();
    return code;
}
