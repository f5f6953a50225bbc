/*
 * Keeps the tray menu, the window commands and the bandwidth limit in step with each other. The
 * last configuration received supplies the list of limits, and an item's id encodes its position
 * in that list, so building the menu, choosing an item and refreshing the check marks all depend
 * on the same list. A choice is turned from KiB into bytes per second, remembered as the limit in
 * force and pushed on the queue. The frame pointer is shared by the show, hide and exit commands,
 * which do nothing once it is null.
 */
#include "ui/window/swarmfix_tray_icon.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <climits>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/rate_queue.h"
#include "ui/window/swarmfix_events.h"
#include "ui/window/swarmfix_panel.h"

namespace {

wxString tr(const char* key) { return wxString::FromUTF8(PL_LocaleTable::Get(key)); }

// N KiB per second in bytes, kept inside what the torrent session takes.
int bytesOf(int kibPerSecond) {
    // Multiplied in 64 bits, because 2097152 KiB is already 2147483648 bytes, one more than
    // INT_MAX, and would overflow an int. Negative values become 0, which means unlimited.
    const long long bytes = static_cast<long long>(std::max(kibPerSecond, 0)) * 1024;
    return static_cast<int>(std::min<long long>(bytes, INT_MAX));
}

}  // namespace

wxString PL_TrayIcon_LimitLabel(int kibPerSecond) {
    // Clamped before the cast: -1 would otherwise wrap round to a huge unsigned number in the
    // label.
    return wxString::Format("%ukB/s", static_cast<unsigned>(std::max(kibPerSecond, 0))).Left(127);
}

PL_SwarmfixTaskBarIcon::PL_SwarmfixTaskBarIcon(wxFrame* frame, PL_RateQueue& bandwidthQueue)
    : m_frame(frame), m_bandwidthQueue(bandwidthQueue) {
    Bind(wxEVT_MENU, &PL_SwarmfixTaskBarIcon::OnShowHide, this, kShowHideId);
    Bind(wxEVT_MENU, &PL_SwarmfixTaskBarIcon::OnExit, this, kExitId);
    Bind(wxEVT_MENU, &PL_SwarmfixTaskBarIcon::OnChooseLimit, this, kUnlimitedId, kLastLimitId);
    Bind(wxEVT_UPDATE_UI, &PL_SwarmfixTaskBarIcon::OnUpdateLimit, this, kUnlimitedId, kLastLimitId);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &PL_SwarmfixTaskBarIcon::OnDoubleClick, this);
    Bind(wxEVT_SWARMFIX_CONFIG, &PL_SwarmfixTaskBarIcon::OnConfig, this);
}

bool PL_SwarmfixTaskBarIcon::LimitOf(int id, int& bytesPerSecond) const {
    if (id == kUnlimitedId) {
        bytesPerSecond = 0;
        return true;
    }
    // Id 10006 gives index 2, while ids below the first limit give a negative index and are
    // refused. On refusal bytesPerSecond is left untouched.
    const long index = static_cast<long>(id) - kFirstLimitId;
    if (index < 0 || index >= static_cast<long>(m_patchConfig.bandwidthRange.size())) return false;
    bytesPerSecond = bytesOf(m_patchConfig.bandwidthRange[static_cast<size_t>(index)]);
    return true;
}

// Builds a fresh menu on each call, so it follows the latest configuration; wxWidgets deletes the
// returned menu after showing it.
wxMenu* PL_SwarmfixTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(kShowHideId, tr("TORRENT_TRAY_SHOWHIDE"));
    const std::vector<int>& offered = m_patchConfig.bandwidthRange;
    // Ids past the last one the handlers cover are not offered.
    const size_t count = std::min<size_t>(offered.size(), kLastLimitId - kFirstLimitId + 1);
    if (count > 0) {
        menu->AppendSeparator();
        auto* limits = new wxMenu;
        limits->AppendCheckItem(kUnlimitedId, tr("TORRENT_TRAY_BANDWIDTH_UNLIMITED"))->Check(m_rateLimit == 0);
        limits->AppendSeparator();
        for (size_t i = 0; i < count; ++i) {
            const int id = kFirstLimitId + static_cast<int>(i);
            limits->AppendCheckItem(id, PL_TrayIcon_LimitLabel(offered[i]))->Check(bytesOf(offered[i]) == m_rateLimit);
        }
        menu->Append(kBandwidthMenuId, tr("TORRENT_TRAY_BANDWIDTH_ALLOCATION"), limits);
    }
    menu->AppendSeparator();
    menu->Append(kExitId, tr("TORRENT_TRAY_EXIT"));
    return menu;
}

void PL_SwarmfixTaskBarIcon::PushLimit(std::uint32_t bytesPerSecond) { m_bandwidthQueue.Push(bytesPerSecond); }

void PL_SwarmfixTaskBarIcon::OnShowHide(wxCommandEvent&) {
    if (!m_frame) return;
    if (m_frame->IsShown()) {
        m_frame->Hide();
    } else {
        PL_ShowMainWindow(true);
    }
}

void PL_SwarmfixTaskBarIcon::OnExit(wxCommandEvent&) {
    if (!m_frame) return;
    PL_Log(PL_LogLevel::Info, "Exit chosen from the tray menu");
    wxFrame* frame = m_frame;
    // Cleared before Destroy, which for a top-level window only schedules the deletion: commands
    // arriving in between find null.
    m_frame = nullptr;
    frame->Destroy();
}

void PL_SwarmfixTaskBarIcon::OnChooseLimit(wxCommandEvent& event) {
    int limit = 0;
    // An id outside the list changes nothing, but the limit in force is queued all the same.
    if (LimitOf(event.GetId(), limit)) m_rateLimit = limit;
    PL_Log(PL_LogLevel::Info, "Bandwidth limit chosen from the tray menu: %d bytes per second", m_rateLimit);
    PushLimit(static_cast<std::uint32_t>(m_rateLimit));
}

void PL_SwarmfixTaskBarIcon::OnUpdateLimit(wxUpdateUIEvent& event) {
    int limit = 0;
    // The result of LimitOf has to be tested too: for an unknown id limit stays 0, which would
    // match an unlimited m_rateLimit.
    event.Check(LimitOf(event.GetId(), limit) && limit == m_rateLimit);
}

void PL_SwarmfixTaskBarIcon::OnDoubleClick(wxTaskBarIconEvent&) {
    if (m_frame) PL_ShowMainWindow(true);
}

void PL_SwarmfixTaskBarIcon::OnConfig(wxSwarmfixConfigEvent& event) {
    // The limit in force stays what the player chose; the list offered is the new one.
    m_patchConfig = event.m_config;
}
