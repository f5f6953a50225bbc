#pragma once
// The tray icon and its menu: show or hide the window, a bandwidth submenu built from the offered
// limits of the last configuration ("Unlimited" first, then "<N>kB/s" items, the limit in force
// checked), and exit. A double click shows the window. Every choice of limit is pushed on the
// bandwidth queue (the tray is its one producer; the torrent loop consumes it), even one equal to the
// limit in force. Window thread only; the frame makes and deletes the icon.

#include <wx/taskbar.h>

#include <cstdint>

#include "patch/patch_config.h"

class PL_RateQueue;
class wxFrame;
class wxSwarmfixConfigEvent;

class PL_SwarmfixTaskBarIcon : public wxTaskBarIcon {
public:
    static constexpr int kShowHideId = 10001;
    static constexpr int kExitId = 10002;
    static constexpr int kUnlimitedId = 10003;
    static constexpr int kFirstLimitId = 10004;  // + index in the offered list
    static constexpr int kLastLimitId = 11003;
    static constexpr int kBandwidthMenuId = 11004;

    PL_SwarmfixTaskBarIcon(wxFrame* frame, PL_RateQueue& bandwidthQueue);

    // The frame is going away: the show, hide and exit commands do nothing from now on.
    void ForgetFrame() { m_frame = nullptr; }
    void PushLimit(std::uint32_t bytesPerSecond);
    // The limit the menu shows as in force (bytes per second, 0 = unlimited) and the offered list.
    int RateLimit() const { return m_rateLimit; }
    const std::vector<int>& Offered() const { return m_patchConfig.bandwidthRange; }
    // The limit an item stands for; false for ids that are no limit of the current list.
    bool LimitOf(int id, int& bytesPerSecond) const;

protected:
    wxMenu* CreatePopupMenu() override;

private:
    void OnShowHide(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnChooseLimit(wxCommandEvent& event);
    void OnUpdateLimit(wxUpdateUIEvent& event);
    void OnDoubleClick(wxTaskBarIconEvent& event);
    void OnConfig(wxSwarmfixConfigEvent& event);

    wxFrame* m_frame;
    PL_RateQueue& m_bandwidthQueue;
    PL_PatchConfig m_patchConfig;  // the last configuration received
    int m_rateLimit = 0;           // the player's last choice, bytes per second, 0 = unlimited
};

// "<N>kB/s", the label of an offered limit of N KiB per second.
wxString PL_TrayIcon_LimitLabel(int kibPerSecond);
