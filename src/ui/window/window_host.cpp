/*
 * Moves calls from the patch worker's thread to the wxWidgets window thread, which alone may touch
 * windows and message boxes. Reports become heap events that are queued without waiting.
 * ShowMessage and AskYesNo go through RunOnWindowThread, which queues a call and blocks until the
 * CallState shared by both threads says it has run. Once m_closing is set, such waits end and
 * queued boxes and game starts do nothing.
 */
#include "ui/window/window_host.h"

#include <wx/msgdlg.h>

#include <condition_variable>
#include <mutex>

#include "base/locale_table.h"
#include "ui/window/swarmfix_events.h"
#include "ui/window/swarmfix_panel.h"

namespace {

// QueueEvent takes ownership of the event and deletes it after handling, so each result must be
// queued exactly once.
wxSwarmfixNotifyEvent* notify(wxEventType type, const std::string& text = {}) {
    auto* event = new wxSwarmfixNotifyEvent(type, kPL_PanelId);
    event->m_text = text;
    return event;
}

// Held by shared_ptr on both sides: the worker may give up first, and the queued call then still
// has a valid lock and flag.
struct CallState {
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
};

}  // namespace

PL_WindowHost::PL_WindowHost(PL_SwarmfixPanel* panel, wxEvtHandler* trayIcon) : m_panel(panel), m_trayIcon(trayIcon) {}

void PL_WindowHost::PostProgress(const PL_PatchProgress& progress) {
    auto* event = new wxSwarmfixProgressEvent(wxEVT_SWARMFIX_PROGRESS, kPL_PanelId);
    event->m_progress = progress;
    m_panel->GetEventHandler()->QueueEvent(event);
}

void PL_WindowHost::PostHide() { m_panel->GetEventHandler()->QueueEvent(notify(wxEVT_SWARMFIX_HIDE)); }
void PL_WindowHost::PostFinished() { m_panel->GetEventHandler()->QueueEvent(notify(wxEVT_SWARMFIX_FINISHED)); }
void PL_WindowHost::PostComplete(const std::string& text) {
    m_panel->GetEventHandler()->QueueEvent(notify(wxEVT_SWARMFIX_COMPLETE, text));
}
void PL_WindowHost::PostError(const std::string& text) {
    m_panel->GetEventHandler()->QueueEvent(notify(wxEVT_SWARMFIX_ERROR, text));
}

void PL_WindowHost::PostNotice(const std::string& url, int width, int height) {
    wxSwarmfixNotifyEvent* event = notify(wxEVT_SWARMFIX_NOTICE, url);
    event->m_width = width;
    event->m_height = height;
    m_panel->GetEventHandler()->QueueEvent(event);
}

PL_NoticeAnswer& PL_WindowHost::NoticeAnswer() { return m_panel->NoticeAnswer(); }

void PL_WindowHost::PostConfig(const PL_PatchConfig& config) {
    wxSwarmfixConfigEvent event(wxEVT_SWARMFIX_CONFIG);
    event.m_config = config;
    // Each receiver gets its own heap clone, because QueueEvent takes ownership and the local
    // event lives on the stack.
    if (m_trayIcon) m_trayIcon->QueueEvent(event.Clone());
    m_panel->GetEventHandler()->QueueEvent(event.Clone());
}

// Calling this on the window thread would block the very thread that has to run the call.
bool PL_WindowHost::RunOnWindowThread(std::function<void()> call) {
    if (m_closing) return false;
    auto state = std::make_shared<CallState>();
    m_panel->CallAfter([this, state, call = std::move(call)] {
        if (!m_closing) call();
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->ran = true;
        }
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->lock);
    // Testing ran under the lock covers a call that finished before the wait began, and spurious
    // wake-ups.
    while (!state->ran) {
        // Slices, so a window that closes meanwhile does not keep the worker here.
        state->done.wait_for(lock, std::chrono::milliseconds(100));
        if (m_closing) return false;
    }
    return true;
}

void PL_WindowHost::ShowMessage(const std::string& text) {
    RunOnWindowThread([text] {
        wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(PL_LocaleTable::Get("NOTICE")), wxOK | wxCENTRE);
    });
}

bool PL_WindowHost::AskYesNo(const std::string& text) {
    // Starts as false, so a question that is never shown counts as No; shared because the box may
    // outlast this method.
    auto yes = std::make_shared<bool>(false);
    RunOnWindowThread([text, yes] {
        *yes = wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(PL_LocaleTable::Get("NOTICE")),
                            wxYES_NO | wxCENTRE) == wxYES;
    });
    return *yes;
}

void PL_WindowHost::ShowMainWindow(bool show) {
    m_panel->CallAfter([show] { PL_ShowMainWindow(show); });
}

void PL_WindowHost::LaunchGame() {
    // Queued behind the events posted before it; a window already closing starts no game.
    m_panel->CallAfter([this] {
        if (!m_closing) m_panel->LaunchGame(0);
    });
}

void PL_WindowHost::SetNewPatcherPending(bool pending) { m_panel->m_newPatcherPending = pending; }
