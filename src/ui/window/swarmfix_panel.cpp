#include "ui/window/swarmfix_panel.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <thread>
#include <utility>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/process_failure.h"
#include "base/version.h"
#include "patch/torrent/torrent_item_name.h"
#include "platform/process.h"
#include "ui/window/clipboard_hand_over.h"
#include "ui/window/notice_dialog.h"
#include "ui/window/skin.h"
#include "ui/window/skin_button.h"
#include "ui/window/skin_gauge.h"
#include "ui/window/skin_text.h"
#include "ui/window/swarmfix_frame.h"
#include "ui/window/web_browser_panel.h"

namespace {

constexpr long kGaugeStyle = static_cast<long>(wxBORDER_NONE) | static_cast<long>(wxGA_HORIZONTAL) | wxGA_SMOOTH;

wxString wx(const std::string& text) { return wxString::FromUTF8(text); }
wxString tr(const char* key) { return wx(PL_LocaleTable::Get(key)); }

wxColour colourOf(std::uint32_t c) {
    return wxColour(PL_SkinColor_Red(c), PL_SkinColor_Green(c), PL_SkinColor_Blue(c));
}

wxFont fontOf(const PL_SkinFont& f, const wxFont& base) {
    wxFont font = base;
    if (!f.faceName.empty()) font.SetFaceName(wx(f.faceName));
    if (f.pointSize > 0) font.SetPointSize(f.pointSize);
    font.SetStyle(f.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetWeight(f.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return font;
}

void destroyTopWindow() {
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
}

}  // namespace

void PL_ShowMainWindow(bool show) { PL_ShowFrame(wxTheApp->GetTopWindow(), show); }

void PL_ShowFrame(wxWindow* window, bool show) {
    auto* frame = wxDynamicCast(window, wxFrame);
    if (!frame) return;
    if (show) {
        frame->Show();
        if (frame->IsIconized()) frame->Iconize(false);
        frame->Raise();
        return;
    }
    // A hidden window with no tray icon to bring it back would strand the player.
    auto* swarmfix = dynamic_cast<PL_SwarmfixFrame*>(frame);
    if (swarmfix && !swarmfix->HasTrayIcon()) {
        frame->Iconize(true);
        return;
    }
    frame->Hide();
}

PL_SwarmfixPanel::PL_SwarmfixPanel(wxWindow* frame)
    : wxPanel(frame, kPL_PanelId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
              "panel") {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    CreateBuiltInControls();
    EnableCompletionControls(false);

    Bind(wxEVT_BUTTON, &PL_SwarmfixPanel::OnButton, this, kCancelId, kStartId);
    Bind(wxEVT_BUTTON, &PL_SwarmfixPanel::OnSkinButton, this, kSkinFirstId, kSkinLastId);
    Bind(wxEVT_SWARMFIX_PROGRESS, &PL_SwarmfixPanel::OnProgress, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_HIDE, &PL_SwarmfixPanel::HideAfterLaunch, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_FINISHED, &PL_SwarmfixPanel::OnFinished, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_ERROR, &PL_SwarmfixPanel::OnError, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_NOTICE, &PL_SwarmfixPanel::OnNotice, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_COMPLETE, &PL_SwarmfixPanel::OnComplete, this, kPL_PanelId);
    Bind(wxEVT_SWARMFIX_CONFIG, &PL_SwarmfixPanel::OnConfig, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_PAINT, &PL_SwarmfixPanel::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &PL_SwarmfixPanel::OnLeftDown, this);
    Bind(wxEVT_MOTION, &PL_SwarmfixPanel::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &PL_SwarmfixPanel::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    frame->Bind(wxEVT_CHAR_HOOK, &PL_SwarmfixPanel::OnCharHook, this);
    m_gameWatch.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { WatchGame(); });
}

void PL_SwarmfixPanel::CreateBuiltInControls() {
    // The built-in controls take every role a skin control does not; without a skin they are the window.
    auto* textSub = new PL_SkinText(this, wxID_ANY, tr("TORRENT_PATCH"));
    auto* gaugeSub = new PL_SkinGauge(this, wxID_ANY, kGaugeStyle);
    auto* textMain = new PL_SkinText(this, wxID_ANY, tr("TORRENT_TOTAL_PROGRESS"));
    auto* gaugeMain = new PL_SkinGauge(this, wxID_ANY, kGaugeStyle);
    auto* textTorrent = new PL_SkinText(this, wxID_ANY, wxString());
    auto* textDown = new PL_SkinText(this, wxID_ANY, tr("TORRENT_DOWNLOAD_SPEED"));
    auto* textUp = new PL_SkinText(this, wxID_ANY, tr("TORRENT_UPLOAD_SPEED"));
    auto* textPeers = new PL_SkinText(this, wxID_ANY, tr("TORRENT_PEERS_COUNT"));
    auto* textSeeds = new PL_SkinText(this, wxID_ANY, tr("TORRENT_SEEDS_COUNT"));
    auto* version = new PL_SkinText(this, wxID_ANY, kPL_PatcherVersion);
    auto* cancel = new PL_SkinButton(this, kCancelId, tr("TORRENT_PATCH_CANCEL"));
    auto* start = new PL_SkinButton(this, kStartId, tr("TORRENT_PATCH_START"));
    start->Disable();
    wxWindow* builtIn[] = {textSub, gaugeSub,  textMain,  gaugeMain, textTorrent, textDown,
                           textUp,  textPeers, textSeeds, version,   cancel,      start};

    if (PL_Skin::Instance()) {
        CreateSkinControls();
        for (wxWindow* w : builtIn) w->Hide();
    }
    if (!m_textSub) m_textSub = textSub;
    if (!m_gaugeSub) m_gaugeSub = gaugeSub;
    if (!m_textMain) m_textMain = textMain;
    if (!m_gaugeMain) m_gaugeMain = gaugeMain;
    if (!m_textTorrent) m_textTorrent = textTorrent;
    if (!m_textDownSpeed) m_textDownSpeed = textDown;
    if (!m_textUpSpeed) m_textUpSpeed = textUp;
    if (!m_textPeers) m_textPeers = textPeers;
    if (!m_textSeeds) m_textSeeds = textSeeds;
    if (!m_startButton) m_startButton = start;
    m_cancelButton = cancel;
    if (!PL_Skin::Instance()) {
        // Without a skin the built-in controls stand in a column.
        auto* column = new wxBoxSizer(wxVERTICAL);
        for (wxWindow* w : builtIn) column->Add(w, 0, wxALL, 4);
        SetSizer(column);
    }
}

void PL_SwarmfixPanel::CreateSkinControls() {
    const PL_Skin* skin = PL_Skin::Instance();
    if (!skin) return;
    for (size_t i = 0; i < skin->ControlCount(); ++i) {
        const PL_SkinControlDesc desc = skin->GetControl(i);
        CreateSkinControl(desc, kSkinFirstId + static_cast<int>(i));
    }
}

wxWindow* PL_SwarmfixPanel::CreateSkinControl(const PL_SkinControlDesc& desc, int id) {
    wxWindow* control = nullptr;
    switch (desc.type) {
        case PL_SKIN_TEXT: {
            auto* text = new PL_SkinText(this, id, wx(desc.text));
            PL_Skin_LoadControlImages(desc, text);
            if (desc.color) text->SetForegroundColour(colourOf(desc.color));
            if (desc.bg_color) text->SetBackgroundColour(colourOf(desc.bg_color));
            control = text;
            break;
        }
        case PL_SKIN_BUTTON: {
            auto* button = new PL_SkinButton(this, id, wxString());
            PL_Skin_LoadControlImages(desc, button);
            if (!desc.text.empty()) button->SetLabel(wx(desc.text));
            if (desc.color) button->SetForegroundColour(colourOf(desc.color));
            if (desc.EnabledOnComplete() || desc.id == "START") {
                m_completionControls.push_back(button);
                m_startButton = button;
            }
            control = button;
            break;
        }
        case PL_SKIN_GAUGE: {
            auto* gauge = new PL_SkinGauge(this, id, kGaugeStyle);
            PL_Skin_LoadControlImages(desc, gauge);
            gauge->SetValue(0);
            control = gauge;
            break;
        }
        case PL_SKIN_IFRAME:
            control = new PL_WebBrowserPanel(
                this, id, wx(desc.link_url), wxPoint(desc.x, desc.y),
                desc.width != 0 && desc.height != 0 ? wxSize(desc.width, desc.height) : wxDefaultSize);
            break;
    }
    if (!control) return nullptr;
    TakeRole(desc, control);
    if (desc.font.valid) control->SetFont(fontOf(desc.font, control->GetFont()));
    if (desc.EnabledOnComplete() || desc.id == "START") control->Disable();
    control->Move(desc.x, desc.y);
    if (desc.width != 0 && desc.height != 0) control->SetSize(desc.width, desc.height);
    if (auto* text = dynamic_cast<PL_SkinText*>(control)) {
        text->RenderText();
        text->SetSize(text->GetBestSize());
    } else if (auto* skinned = dynamic_cast<PL_SkinWindow*>(control)) {
        skinned->CaptureBackdrop(-1, -1, -1, -1);
    }
    return control;
}

void PL_SwarmfixPanel::TakeRole(const PL_SkinControlDesc& desc, wxWindow* control) {
    const std::string& id = desc.id;
    if (desc.type == PL_SKIN_TEXT) {
        const struct {
            const char* id;
            wxWindow** role;
        } roles[] = {{"TEXT_MAIN", &m_textMain},         {"TEXT_SUB", &m_textSub},
                     {"TEXT_TORRENT", &m_textTorrent},   {"TEXT_UPSPEED", &m_textUpSpeed},
                     {"TEXT_DNSPEED", &m_textDownSpeed}, {"TEXT_PEERS", &m_textPeers},
                     {"TEXT_SEEDS", &m_textSeeds}};
        for (const auto& r : roles) {
            if (id == r.id) *r.role = control;
        }
    } else if (desc.type == PL_SKIN_GAUGE) {
        if (id == "PROGRESS_MAIN") m_gaugeMain = static_cast<PL_SkinGauge*>(control);
        if (id == "PROGRESS_SUB") m_gaugeSub = static_cast<PL_SkinGauge*>(control);
    }
}

void PL_SwarmfixPanel::EnableCompletionControls(bool enable) {
    for (wxWindow* w : m_completionControls) w->Enable(enable);
}

// ---- buttons

void PL_SwarmfixPanel::OnButton(wxCommandEvent& event) {
    switch (event.GetId()) {
        case kCancelId: HideWindow(); break;
        case kExitId: ExitProgram(); break;
        case kStartId: LaunchGame(0); break;
        default: event.Skip();
    }
}

void PL_SwarmfixPanel::OnSkinButton(wxCommandEvent& event) {
    const PL_Skin* skin = PL_Skin::Instance();
    const int index = event.GetId() - kSkinFirstId;
    if (!skin || index < 0 || static_cast<size_t>(index) >= skin->ControlCount()) return;
    const PL_SkinControlDesc desc = skin->GetControl(static_cast<size_t>(index));
    const std::string& id = desc.id;
    PL_Log(PL_LogLevel::Info, "Skin button %s pressed", id);
    if (id == "CLOSE" || id == "QUIT") HideWindow();
    if (id == "EXIT" || id == "TERMINATE") {
        ExitProgram();
    } else if (id == "START") {
        if (!desc.exec_args.empty()) m_gameArgs = desc.exec_args;
        StartGame(desc.sec_key);
    } else if (id == "MINIMIZE") {
        PL_ShowMainWindow(false);
    } else if (!desc.link_url.empty()) {
        wxLaunchDefaultBrowser(wx(desc.link_url));
    } else if (!desc.exec_path.empty()) {
        const int error = PL_Process_Start(desc.exec_path, desc.exec_args);
        if (error != 0) PL_ProcessFailure_Show(desc.exec_path, error);
    }
}

void PL_SwarmfixPanel::HideWindow() { PL_ShowMainWindow(false); }

void PL_SwarmfixPanel::ExitProgram() {
    if (m_textSub) m_textSub->SetLabel(tr("TORRENT_STATE_CANCELING"));
    CloseProgram();
}

void PL_SwarmfixPanel::CloseProgram() {
    if (EndNotice([this] { CloseProgram(); })) return;
    destroyTopWindow();
}

void PL_SwarmfixPanel::OnCharHook(wxKeyEvent& event) {
    // Esc does what the skin's close button does: the window goes to the tray (or is minimised).
    if (event.GetKeyCode() == WXK_ESCAPE && !NoticeOpen()) {
        HideWindow();
        return;
    }
    event.Skip();
}

// ---- worker events

void PL_SwarmfixPanel::OnProgress(wxSwarmfixProgressEvent& event) {
    const std::array<bool, kPL_ProgressRoleCount> present = {
        m_textMain != nullptr,      m_textSub != nullptr,     m_textTorrent != nullptr,
        m_textDownSpeed != nullptr, m_textUpSpeed != nullptr, m_textPeers != nullptr,
        m_textSeeds != nullptr,     m_gaugeSub != nullptr,    m_gaugeMain != nullptr};
    for (const PL_ProgressChange& change : PL_ProgressLabels_Apply(event.m_progress, m_progressCache, present)) {
        switch (change.role) {
            case PL_ProgressRole::TextMain: m_textMain->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextSub: m_textSub->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextTorrent: m_textTorrent->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextDownSpeed: m_textDownSpeed->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextUpSpeed: m_textUpSpeed->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextPeers: m_textPeers->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::TextSeeds: m_textSeeds->SetLabel(wx(change.label)); break;
            case PL_ProgressRole::GaugeSub: m_gaugeSub->SetValue(change.gaugeValue); break;
            case PL_ProgressRole::GaugeMain: m_gaugeMain->SetValue(change.gaugeValue); break;
        }
    }
}

void PL_SwarmfixPanel::OnConfig(wxSwarmfixConfigEvent& event) {
    m_runPath = event.m_config.runPath;
    event.Skip();
}

void PL_SwarmfixPanel::OnComplete(wxSwarmfixNotifyEvent& event) {
    m_closeAfterLaunch = event.m_text == PL_LocaleTable::Get("terminate");
    EnableCompletionControls(true);
    PL_Log(PL_LogLevel::Info, "Patching complete; the completion buttons are enabled");
    if (m_newPatcherPending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        LaunchGame(1);
    }
}

void PL_SwarmfixPanel::OnFinished(wxSwarmfixNotifyEvent&) {
    if (m_textSub) m_textSub->SetLabel(tr("TORRENT_STATE_FINISHED"));
    if (m_startButton && m_startButton->IsEnabled()) {
        m_closeAfterLaunch = true;
    } else {
        PL_Log(PL_LogLevel::Info, "Finished with no start button to wait for: closing");
        CloseProgram();
    }
}

void PL_SwarmfixPanel::HideAfterLaunch(wxSwarmfixNotifyEvent&) {
    EnableCompletionControls(false);
    PL_ShowMainWindow(false);
    if (m_closeAfterLaunch) destroyTopWindow();
}

void PL_SwarmfixPanel::OnError(wxSwarmfixNotifyEvent& event) {
    if (!event.m_text.empty()) {
        PL_Log(PL_LogLevel::Error, "%s", event.m_text);
        ShowErrorBox(event.m_text);
    }
    CloseProgram();
}

void PL_SwarmfixPanel::ShowErrorBox(const std::string& text) {
    wxWindow* top = wxGetTopLevelParent(this);
    const bool shown = top && top->IsShown();
    wxMessageDialog box(shown ? top : nullptr, wx(text), tr("TORRENT_PATCH_ERROR"),
                        wxOK | wxICON_INFORMATION | wxCENTRE);
    // Over the window it reports on; on the screen's middle while the window is in the tray.
    if (shown) box.CentreOnParent();
    else box.CentreOnScreen();
    box.ShowModal();
}

void PL_SwarmfixPanel::OnNotice(wxSwarmfixNotifyEvent& event) {
    PL_TorrentNoticeDialog dialog(this, wx(event.m_text), wxSize(event.m_width, event.m_height));
    m_noticeDialog = &dialog;
    m_noticeEnding = false;
    const int result = dialog.ShowModal();
    m_noticeDialog = nullptr;
    PL_Log(PL_LogLevel::Info, "Notice %s", result == wxID_OK ? "accepted" : "refused");
    m_noticeAnswered.Answer(result == wxID_OK);
    if (m_afterNotice) {
        // After the dialog's loop: whatever ended it (the program closing) goes on from the main loop.
        CallAfter(std::exchange(m_afterNotice, nullptr));
    }
}

bool PL_SwarmfixPanel::EndNotice(std::function<void()> then) {
    if (!m_noticeDialog) return false;
    if (then) m_afterNotice = std::move(then);
    if (!m_noticeEnding) {
        m_noticeEnding = true;
        m_noticeDialog->EndModal(wxID_CANCEL);
    }
    return true;
}

// ---- game launch

void PL_SwarmfixPanel::LaunchGame(int mode) {
    if (mode == 1) {
        wxSwarmfixNotifyEvent hide;
        hide.m_text = PL_LocaleTable::Get("RUN_NEW_PATCHER");
        HideAfterLaunch(hide);
        destroyTopWindow();
        return;
    }
    StartGame("");
}

void PL_SwarmfixPanel::StartGame(const std::string& securityKey) {
    PL_GameLaunchRequest request;
    request.runPath = m_runPath;
    request.baseArguments = m_gameArgs;
    request.securityKey = securityKey;
    request.settings = m_launchSettings;
    PL_ToolkitClipboard clipboard;
    ActOnLaunch(PL_GameLaunch_Start(request, &clipboard));
}

void PL_SwarmfixPanel::ActOnLaunch(const PL_GameLaunchOutcome& outcome) {
    wxSwarmfixNotifyEvent notification;
    if (outcome.result == PL_GameLaunchResult::Started) {
        m_game.Watch(outcome.game);
        m_gameWatch.Start(500);
        HideAfterLaunch(notification);
        return;
    }
    // One box says it: the error box that ends the program, with the launch's whole failure text. The
    // program then ends without the torrents' fast-resume data, as after a failed run (the worker's).
    PL_TorrentResume_RemoveAll("temp");
    notification.m_text = outcome.failure;
    OnError(notification);
}

void PL_SwarmfixPanel::WatchGame() {
    // While the start button is enabled the game is left alone.
    if (!m_game.Watching() || !m_startButton || m_startButton->IsEnabled()) return;
    if (!m_game.Ended()) return;
    PL_Log(PL_LogLevel::Info, "The game has ended");
    m_gameWatch.Stop();
    EnableCompletionControls(true);
}

// ---- painting and dragging

void PL_SwarmfixPanel::OnPaint(wxPaintEvent& event) {
    const PL_Skin* skin = PL_Skin::Instance();
    if (!skin) {
        event.Skip();
        return;
    }
    wxAutoBufferedPaintDC dc(this);
    if (skin->m_background.IsOk()) {
        dc.DrawBitmap(skin->m_background, 0, 0, false);
    } else {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
}

void PL_SwarmfixPanel::OnLeftDown(wxMouseEvent& event) {
    wxWindow* frame = GetParent();
    if (!PL_Skin::Instance() || !frame) return;
    m_dragging = true;
    m_dragStart = ClientToScreen(event.GetPosition());
    m_frameStart = frame->GetPosition();
    CaptureMouse();
}

void PL_SwarmfixPanel::OnMotion(wxMouseEvent& event) {
    if (!m_dragging || !event.LeftIsDown()) return;
    const wxPoint now = ClientToScreen(event.GetPosition());
    GetParent()->Move(m_frameStart + (now - m_dragStart));
}

void PL_SwarmfixPanel::OnLeftUp(wxMouseEvent&) {
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
}
