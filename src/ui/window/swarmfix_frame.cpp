#include "ui/window/swarmfix_frame.h"

#include <wx/bmpbndl.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "base/locale_table.h"
#include "base/log.h"
#include "patch/patch_thread.h"
#include "patch/patchers.h"
#include "ui/window/built_in_icon.h"
#include "ui/window/skin.h"
#include "ui/window/swarmfix_panel.h"
#include "ui/window/swarmfix_tray_icon.h"
#include "ui/window/toolkit_popups.h"
#include "ui/window/window_host.h"

namespace {

// With a skin the frame is shaped from the start: a toolkit cannot take the caption away from a
// window it has already realised.
long frameStyle() {
    if (PL_Skin::Instance()) return wxFRAME_SHAPED | wxCLIP_CHILDREN | wxBORDER_NONE;
    return wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER;
}

}  // namespace

PL_SwarmfixFrame::PL_SwarmfixFrame(const wxString& title, PL_RateQueue& bandwidthQueue)
    : wxFrame(nullptr, kFrameId, title, wxDefaultPosition, wxSize(400, 280), frameStyle(), "frame") {
    Centre();
    m_panel = new PL_SwarmfixPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    Layout();
    m_trayIcon = std::make_unique<PL_SwarmfixTaskBarIcon>(this, bandwidthQueue);
    ApplyIcon();
    ApplyShape();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent& event) {
        if (!PL_Skin::Instance()) event.Skip();
    });
}

PL_SwarmfixFrame::~PL_SwarmfixFrame() = default;

void PL_SwarmfixFrame::ApplyIcon() {
    wxIcon icon;
    const wxImage image = PL_Skin_LoadImage("Swarmfix.ico");
    if (image.IsOk()) {
        icon.CopyFromBitmap(wxBitmap(image));
    } else {
        icon = PL_BuiltInIcon();
    }
    // A tray that refuses the icon is worth a word, not the end of the program; a desktop without any
    // tray is not worth one. The icon is set either way, so a tray that starts later shows it.
    const bool trayAvailable = wxTaskBarIcon::IsAvailable();
    const bool iconSet = m_trayIcon->SetIcon(wxBitmapBundle::FromBitmap(wxBitmap(icon)),
                                             wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_START")));
    if (trayAvailable && !iconSet) {
        wxMessageBox(wxString::FromUTF8(PL_LocaleTable::Get("SET_ICON_ERROR")), "Message", wxOK | wxCENTRE);
    }
    PL_Log(PL_LogLevel::Info, "Tray icon: %s",
           !trayAvailable ? "no notification area; hiding minimises the window"
           : iconSet      ? "shown"
                          : "refused");
    SetIcon(icon);
}

void PL_SwarmfixFrame::ApplyShape() {
    const PL_Skin* skin = PL_Skin::Instance();
    if (!skin || !skin->m_background.IsOk()) return;
    const wxRegion region(skin->m_background, *wxBLACK);
    const wxRect box = region.GetBox();
    SetSize(box.GetRight() + 1, box.GetBottom() + 1);
    if (!SetShape(region)) {
        PL_Log(PL_LogLevel::Info, "The window system refused the window's shape; the window stays rectangular");
    }
    Centre();
}

void PL_SwarmfixFrame::StartWorker(const PL_WorkerSetup& setup, const PL_SelfUpdateSettings& selfUpdate,
                                   std::function<void()> stopWorkers) {
    if (!m_panel || !m_trayIcon) return;
    m_stopWorkers = std::move(stopWorkers);
    m_host = std::make_unique<PL_WindowHost>(m_panel, m_trayIcon.get());
    m_worker = std::make_unique<PL_PatchThread>(setup, *m_host, PL_CreateDefaultPatcherFactory(selfUpdate));
    if (!m_worker->Start()) {
        PL_Log(PL_LogLevel::Error, "The patch worker could not be started");
        m_worker.reset();
    }
}

bool PL_SwarmfixFrame::HasTrayIcon() const {
    return m_trayIcon && m_trayIcon->IsIconInstalled() && wxTaskBarIcon::IsAvailable();
}

bool PL_SwarmfixFrame::EndPopups() {
    if (m_host) m_host->BeginClosing();
    const bool notice = m_panel && m_panel->EndNotice();
    return PL_Toolkit_EndPopups() > 0 || notice;
}

bool PL_SwarmfixFrame::Destroy() {
    if (m_destroying) return true;
    // The notice's modal loop must unwind before the windows under it go; the worker gets its
    // refusal from it.
    if (m_panel && m_panel->EndNotice([this] { Destroy(); })) return true;
    m_destroying = true;
    PL_Log(PL_LogLevel::Info, "The window closes: stopping the patch worker");
    if (m_host) m_host->BeginClosing();
    if (m_stopWorkers) {
        // A worker that does not stop in time cannot be killed safely: the process then ends at once.
        m_stopWorkers();
    }
    m_worker.reset();
    if (m_trayIcon) {
        m_trayIcon->ForgetFrame();
        m_trayIcon->RemoveIcon();
    }
    const bool destroyed = wxFrame::Destroy();
    PL_Skin::Destroy();
    return destroyed;
}
