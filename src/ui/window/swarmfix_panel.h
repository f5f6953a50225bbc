#pragma once
// The panel filling the main frame: the built-in controls, one control per skin description (window
// id 256 + skin index), and the handlers that turn the worker's events into texts, gauge positions,
// enabled buttons, dialogs and the end of the program. Skin buttons hide, exit, start the game, open
// a link or run a program. Window thread only, except NoticeAnswer and the pending flag, which the
// worker's front end reaches from the worker's thread.

#include <wx/panel.h>
#include <wx/timer.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "launch/game_launch.h"
#include "launch/game_watch.h"
#include "patch/patch_host.h"
#include "ui/skin/progress_labels.h"
#include "ui/skin/skin_control_desc.h"
#include "ui/window/swarmfix_events.h"

class PL_SkinGauge;

class PL_SwarmfixPanel : public wxPanel {
public:
    static constexpr int kCancelId = 3;
    static constexpr int kExitId = 4;
    static constexpr int kStartId = 5;
    static constexpr int kSkinFirstId = 256;
    static constexpr int kSkinLastId = 512;

    explicit PL_SwarmfixPanel(wxWindow* frame);

    // Also called by the game launch.
    void HideAfterLaunch(wxSwarmfixNotifyEvent& event);
    void OnError(wxSwarmfixNotifyEvent& event);
    // Mode 1 hands over to a new patcher; any other mode starts the game.
    void LaunchGame(int mode);
    // What every game launch passes on from the process: switches, OpenID key, hand-over values.
    void SetGameLaunchSettings(PL_GameLaunchSettings settings) { m_launchSettings = std::move(settings); }

    PL_NoticeAnswer& NoticeAnswer() { return m_noticeAnswered; }
    // Refuses an open notice dialog and runs then once its modal loop has returned; false (and then
    // is not run) when no notice is open.
    bool EndNotice(std::function<void()> then = {});
    bool NoticeOpen() const { return m_noticeDialog != nullptr; }
    class PL_TorrentNoticeDialog* NoticeDialog() const {
        return m_noticeDialog;
    }
    std::atomic<bool> m_newPatcherPending{false};

    wxWindow* StartButton() const { return m_startButton; }

private:
    void CreateBuiltInControls();
    void CreateSkinControls();
    wxWindow* CreateSkinControl(const PL_SkinControlDesc& desc, int id);
    void TakeRole(const PL_SkinControlDesc& desc, wxWindow* control);
    void EnableCompletionControls(bool enable);

    void OnButton(wxCommandEvent& event);
    void OnSkinButton(wxCommandEvent& event);
    void HideWindow();
    void ExitProgram();
    // Ends the program once no notice dialog is open any more.
    void CloseProgram();
    void ShowErrorBox(const std::string& text);
    void OnCharHook(wxKeyEvent& event);
    void OnProgress(wxSwarmfixProgressEvent& event);
    void OnConfig(wxSwarmfixConfigEvent& event);
    void OnComplete(wxSwarmfixNotifyEvent& event);
    void OnFinished(wxSwarmfixNotifyEvent& event);
    void OnNotice(wxSwarmfixNotifyEvent& event);
    // The game launch: START's key goes to the game on the clipboard; the outcome hides the window
    // (and closes the program after a finished run) or ends the program with the failure.
    void StartGame(const std::string& securityKey);
    void ActOnLaunch(const PL_GameLaunchOutcome& outcome);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void WatchGame();

    wxWindow* m_textSub = nullptr;
    wxWindow* m_textMain = nullptr;
    wxWindow* m_textTorrent = nullptr;
    wxWindow* m_textUpSpeed = nullptr;
    wxWindow* m_textDownSpeed = nullptr;
    wxWindow* m_textPeers = nullptr;
    wxWindow* m_textSeeds = nullptr;
    PL_SkinGauge* m_gaugeSub = nullptr;
    PL_SkinGauge* m_gaugeMain = nullptr;
    wxWindow* m_cancelButton = nullptr;
    wxWindow* m_startButton = nullptr;
    std::vector<wxWindow*> m_completionControls;
    std::string m_runPath;
    std::string m_gameArgs;
    PL_GameLaunchSettings m_launchSettings;
    bool m_closeAfterLaunch = false;
    PL_GameWatch m_game;
    // Looks at the game twice a second while it runs: the buttons come back when it has ended.
    wxTimer m_gameWatch;
    PL_NoticeAnswer m_noticeAnswered;
    class PL_TorrentNoticeDialog* m_noticeDialog = nullptr;  // while its modal loop runs
    bool m_noticeEnding = false;
    std::function<void()> m_afterNotice;
    PL_ProgressCache m_progressCache;

    // Dragging the frame by the background: where the pointer took it, in screen and frame terms.
    bool m_dragging = false;
    wxPoint m_dragStart;
    wxPoint m_frameStart;
};

// Shows or hides the main window; showing brings it to the front, restored. Without a notification
// area to bring it back from, hiding minimises it instead.
void PL_ShowMainWindow(bool show);
void PL_ShowFrame(wxWindow* frame, bool show);
