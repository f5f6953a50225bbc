#include "app/program/swarmfix_app.h"

#include "app/program/window_module_entry.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_box.h"
#include "base/message_list.h"
#include "base/version.h"
#include "platform/instance_wake.h"
#include "ui/window/clipboard_hand_over.h"
#include "ui/window/skin.h"
#include "ui/window/swarmfix_frame.h"
#include "ui/window/swarmfix_panel.h"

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
    // resume data. The toolkit runs the handler on this thread, from its loop.
    SetSignalHandler(SIGTERM, [](int) { PL_CloseMainWindow(); });
    SetSignalHandler(SIGINT, [](int) { PL_CloseMainWindow(); });
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);

    PL_MessageList list;
    if (!PL_Skin::Create(PL_LocaleTable::Get("LauncherSkin"), list, m_context.m_urlSettings.handOver.marker)) {
        PL_MessageBox_Show(list.GetText(), kPL_ProductWord, PL_MessageBoxStyle::Information);
        PL_LocaleTable::Destroy();
        m_startupResult = PL_StartupResult::Failed;
        return false;
    }
    auto* frame = new PL_SwarmfixFrame(wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_PATCH")), m_context.m_bandwidthQueue);
    frame->Panel()->SetGameLaunchSettings(m_context.GameLaunchSettings());
    frame->StartWorker(m_context.WorkerSetup(), m_context.SelfUpdateSettings(), [this] { m_context.ShutdownWorkers(0); });
    frame->Show();
    SetTopWindow(frame);
    m_wakeListener = std::make_unique<PL_InstanceWakeListener>([this] { CallAfter([] { PL_ShowMainWindow(true); }); });
    return true;
}

void PL_CloseMainWindow() {
    PL_Log(PL_LogLevel::Info, "Stop signal: the window closes");
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) top->Destroy();
}

int PL_SwarmfixApp::OnRun() {
    // A window that closed during start-up leaves nothing to run.
    if (!GetTopWindow()) {
        return 0;
    }
    const int code = wxApp::OnRun();
    // The window is gone; the game may not have read its key yet.
    PL_ClipboardHandOver_Finish();
    return code;
}

int PL_SwarmfixApp::OnExit() {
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
