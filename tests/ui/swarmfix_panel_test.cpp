// The panel with the sample skin, fed the worker's events as the window thread receives them: roles
// by id, the labels it renders (read back from the screen), the gauges, the completion buttons, and
// the end of the program at finished.

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "app/settings/locale_file.h"
#include "base/launch_flags.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "support/run_program.h"
#include "support/standin_game.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/x_screen.h"
#include "toolkit_test_support.h"
#include "ui/window/clipboard_hand_over.h"
#include "ui/window/skin.h"
#include "ui/window/skin_gauge.h"
#include "ui/window/swarmfix_events.h"
#include "ui/window/swarmfix_panel.h"
#include "ui/window/window_host.h"

#include <wx/clipbrd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Skin indices of the sample skin's controls (deploy/skin/skin.xml).
constexpr int kTextMain = 3, kGaugeMain = 4, kTextDownSpeed = 7, kTextUpSpeed = 8, kStart = 10;

class SwarmfixPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PL_LocaleFile_Parse(readFile(sourceDir() + "/deploy/lang/en.xml"), nullptr));
        Open(sourceDir() + "/deploy/skin");
    }
    void TearDown() override {
        if (frame && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
        Pump(50ms);
        PL_Skin::Destroy();
    }
    void Open(const std::string& skinFolder) {
        PL_MessageList messages;
        ASSERT_TRUE(PL_Skin::Create(skinFolder, messages)) << messages.GetText();
        frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(480, 300), wxBORDER_NONE);
        panel = new PL_SwarmfixPanel(frame);
        panel->SetSize(480, 300);
        frame->Show();
        wxTheApp->SetTopWindow(frame);
        Pump(100ms);
    }
    wxWindow* Control(int index) { return panel->FindWindow(PL_SwarmfixPanel::kSkinFirstId + index); }
    void Send(const PL_PatchProgress& progress) {
        wxSwarmfixProgressEvent event(wxEVT_SWARMFIX_PROGRESS, kPL_PanelId);
        event.m_progress = progress;
        panel->GetEventHandler()->ProcessEvent(event);
    }
    void Notify(wxEventType type, const std::string& text = "") {
        wxSwarmfixNotifyEvent event(type, kPL_PanelId);
        event.m_text = text;
        panel->GetEventHandler()->ProcessEvent(event);
    }
    // Whether the screen shows exactly this label where the text control is, drawn as a text control
    // draws it: the skin background under it, the label in the control's font and colour.
    bool ScreenShows(wxWindow* text, const wxString& label) {
        wxCoord width = 0, height = 0;
        wxBitmap expected;
        {
            wxMemoryDC measure;
            measure.SetFont(text->GetFont());
            measure.GetTextExtent(label, &width, &height);
        }
        expected = wxBitmap(width, height);
        {
            wxMemoryDC dc(expected);
            const wxPoint at = text->GetPosition();
            dc.DrawBitmap(PL_Skin::Instance()->m_background, -at.x, -at.y, false);
            dc.SetFont(text->GetFont());
            dc.SetBackgroundMode(wxTRANSPARENT);
            dc.SetTextForeground(text->GetForegroundColour());
            dc.DrawText(label, 0, 0);
        }
        const wxImage image = expected.ConvertToImage();
        PL_TestScreen screen(ToolkitDisplay());
        const PL_TestImage shown = screen.Capture();
        const wxPoint origin = text->GetScreenPosition();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t want = (std::uint32_t(image.GetRed(x, y)) << 16) |
                                           (std::uint32_t(image.GetGreen(x, y)) << 8) | image.GetBlue(x, y);
                if (shown.At(origin.x + x, origin.y + y) != want) return false;
            }
        }
        return true;
    }

    wxFrame* frame = nullptr;
    PL_SwarmfixPanel* panel = nullptr;
};

// A progress of 0.4567 appears in two forms: the label rounds it to one decimal, 45.7%, and the
// gauge holds it in ten-thousandths, 4567.
TEST_F(SwarmfixPanel, RendersTheMainTextWithItsPercentageAndMovesTheGauge) {
    PL_PatchProgress p;
    p.mainText = "Checking files";
    p.totalProgress = 0.4567f;
    p.showMainPercent = 1;
    Send(p);
    wxWindow* text = Control(kTextMain);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetLabel(), "Checking files 45.7%");
    auto* gauge = dynamic_cast<PL_SkinGauge*>(Control(kGaugeMain));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->GetValue(), 4567);
    // The gauge reports its new value at once but is still moving on the screen, so the test waits
    // for it to stand still before it compares pixels.
    ASSERT_TRUE(PumpUntil([&] { return !gauge->IsAnimating(); }, 5s));
    Pump(100ms);
    EXPECT_TRUE(ScreenShows(text, "Checking files 45.7%"));
    EXPECT_FALSE(ScreenShows(text, "Checking files 45.6%"));  // the comparison tells labels apart
}

// A rate of -1 stands for an unknown speed. Known speeds are sent first, so the mark has to
// replace a number already shown instead of appearing in a fresh label.
TEST_F(SwarmfixPanel, UnknownSpeedsRenderTheTwoCharacterMark) {
    PL_PatchProgress p;
    p.downloadRate = 1000;
    p.uploadRate = 1000;
    Send(p);
    p.downloadRate = -1;
    p.uploadRate = -1;
    Send(p);
    Pump(100ms);
    // The mark is two characters but four UTF-8 bytes, so it must be converted with FromUTF8 to
    // match the label.
    const wxString mark = wxString::FromUTF8("\xC2\xA1\xC3\x84");
    const wxString down = wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_DOWNLOAD_SPEED")) + ": " + mark;
    const wxString up = wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_UPLOAD_SPEED")) + " " + mark;
    EXPECT_EQ(Control(kTextDownSpeed)->GetLabel(), down);
    EXPECT_EQ(Control(kTextUpSpeed)->GetLabel(), up);
    EXPECT_TRUE(ScreenShows(Control(kTextDownSpeed), down));
    EXPECT_TRUE(ScreenShows(Control(kTextUpSpeed), up));
}

// Completion and finished are separate steps: the first enables START, and the second leaves the
// program running because START is there to be pressed.
TEST_F(SwarmfixPanel, StartIsEnabledByCompletionAndTheProgramWaitsAtFinished) {
    wxWindow* start = Control(kStart);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(panel->StartButton(), start);
    EXPECT_FALSE(start->IsEnabled());
    Notify(wxEVT_SWARMFIX_COMPLETE);
    EXPECT_TRUE(start->IsEnabled());
    Notify(wxEVT_SWARMFIX_FINISHED);
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

// The first id lies far beyond the sample skin's eleven controls, the second just past the last id
// set aside for skins. A frame that is still shown tells that neither click was taken for a close
// or a start.
TEST_F(SwarmfixPanel, ClicksOutsideTheSkinsIdsDoNothing) {
    for (int id : {PL_SwarmfixPanel::kSkinFirstId + 200, PL_SwarmfixPanel::kSkinLastId + 1}) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        panel->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

TEST_F(SwarmfixPanel, TheWindowsFrontEndDeliversTheWorkersReportsInTheirOrder) {
    std::vector<std::string> seen;
    panel->Bind(wxEVT_SWARMFIX_PROGRESS, [&](wxSwarmfixProgressEvent& e) {
        seen.push_back("progress " + e.m_progress.mainText);
        e.Skip();
    });
    panel->Bind(wxEVT_SWARMFIX_CONFIG, [&](wxSwarmfixConfigEvent& e) {
        seen.push_back("config " + e.m_config.runPath);
        e.Skip();
    });
    panel->Bind(wxEVT_SWARMFIX_COMPLETE, [&](wxSwarmfixNotifyEvent& e) {
        seen.push_back("complete");
        e.Skip();
    });
    PL_WindowHost host(panel, nullptr);
    std::thread worker([&] {
        PL_PatchProgress p;
        p.mainText = "one";
        host.PostProgress(p);
        p.mainText = "two";  // the posted report is a copy: this change is not in it
        PL_PatchConfig config;
        config.runPath = "game";
        host.PostConfig(config);
        host.PostComplete("");
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }, 5s));
    EXPECT_EQ(seen, (std::vector<std::string>{"progress one", "config game", "complete"}));
    EXPECT_EQ(Control(kTextMain)->GetLabel(), "one");
    EXPECT_TRUE(Control(kStart)->IsEnabled());
}

// ShowMessage keeps its caller waiting for an answer from the window thread. This test holds that
// thread without running events, so the box cannot appear and BeginClosing alone has to release
// the worker.
TEST_F(SwarmfixPanel, AWorkerWaitingForABoxIsLetGoWhenTheWindowCloses) {
    PL_WindowHost host(panel, nullptr);
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        host.ShowMessage("never shown: the window closes first");
        answered = true;
    });
    std::this_thread::sleep_for(200ms);  // the window thread is busy: no box yet
    EXPECT_FALSE(answered);
    const auto closing = std::chrono::steady_clock::now();
    // Must come before the join, otherwise the two threads would wait for each other.
    host.BeginClosing();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
    EXPECT_FALSE(host.AskYesNo("asked after closing"));  // nothing more is shown
    // Runs whatever is still queued while host exists.
    Pump(100ms);
}

// Replaces SetUp so that no window is opened yet: a test first writes its skin.xml into the folder
// and then calls Open itself. TearDown is inherited.
class SwarmfixPanelOwnSkin : public SwarmfixPanel {
protected:
    void SetUp() override { ASSERT_TRUE(PL_LocaleFile_Parse(readFile(sourceDir() + "/deploy/lang/en.xml"), nullptr)); }
    TempDir skin{"swarmfix-skin"};
};

// OPTION is marked for completion and START is not, yet both begin disabled and both are enabled
// by the event. StartButton gives the later of the two.
TEST_F(SwarmfixPanelOwnSkin, EveryButtonMarkedForCompletionWaitsForItAndTheLastIsTheStartButton) {
    skin.write("skin.xml", R"(<skin background_image="bg">
        <control type="button" id="OPTION" enable_on_complete="1" x="10" y="10"/>
        <control type="button" id="START" x="10" y="50"/>
        <control type="text" id="NOTE" enable_on_complete="true" text="TORRENT_PATCH"/>
        </skin>)");
    Open(skin.path());
    wxWindow* option = Control(0);
    wxWindow* start = Control(1);
    wxWindow* note = Control(2);
    EXPECT_FALSE(option->IsEnabled());
    EXPECT_FALSE(start->IsEnabled());
    EXPECT_EQ(panel->StartButton(), start);
    Notify(wxEVT_SWARMFIX_COMPLETE);
    EXPECT_TRUE(option->IsEnabled());
    EXPECT_TRUE(start->IsEnabled());
    EXPECT_FALSE(note->IsEnabled());  // only buttons wait for completion; a text stays disabled
}

// StartButton still returns a window when the skin has no button, so a caller gets no null here.
// With nothing to press, finished schedules the frame for destruction instead of waiting.
TEST_F(SwarmfixPanelOwnSkin, WithoutAStartButtonFinishedEndsTheProgram) {
    skin.write("skin.xml", R"(<skin background_image="bg"><control type="text" id="TEXT_SUB"/></skin>)");
    Open(skin.path());
    EXPECT_NE(panel->StartButton(), nullptr);  // the hidden built-in one, never enabled
    EXPECT_FALSE(panel->StartButton()->IsShown());
    Notify(wxEVT_SWARMFIX_COMPLETE);
    Notify(wxEVT_SWARMFIX_FINISHED);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
    // The control can still be read because the frame is merely scheduled for destruction and is
    // deleted once events run.
    EXPECT_EQ(Control(0)->GetLabel(), wxString::FromUTF8(PL_LocaleTable::Get("TORRENT_STATE_FINISHED")));
}

TEST_F(SwarmfixPanelOwnSkin, WithoutABackgroundPictureTextsStandOnThePanelsColourNotOnBlack) {
    skin.write("skin.xml", R"(<skin background_image="no_such_background">
        <control type="text" id="TEXT_MAIN" text="TORRENT_PATCH" x="10" y="10" color="#ffffff"/>
        </skin>)");
    Open(skin.path());
    Pump(150ms);
    wxWindow* text = Control(0);
    ASSERT_GT(text->GetSize().x, 0);
    PL_TestScreen screen(ToolkitDisplay());
    const PL_TestImage image = screen.Capture();
    const wxPoint at = text->GetScreenPosition();
    const wxColour panelColour = panel->GetBackgroundColour();
    const std::uint32_t want =
        (std::uint32_t(panelColour.Red()) << 16) | (std::uint32_t(panelColour.Green()) << 8) | panelColour.Blue();
    int black = 0, background = 0;
    for (int y = 0; y < text->GetSize().y; ++y) {
        for (int x = 0; x < text->GetSize().x; ++x) {
            const std::uint32_t p = image.At(at.x + x, at.y + y);
            black += p == 0;
            background += p == want;
        }
    }
    EXPECT_EQ(black, 0);
    EXPECT_GT(background, text->GetSize().x * text->GetSize().y / 2);
}

TEST_F(SwarmfixPanel, EscapeDoesWhatTheCloseButtonDoes) {
    ASSERT_TRUE(frame->IsShown());
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(panel);
    // The key goes to the frame with the panel as its source, since a char hook event travels up
    // from the focused window to its top-level window.
    frame->GetEventHandler()->ProcessEvent(escape);
    EXPECT_FALSE(frame->IsShown());  // hidden, as CLOSE hides a window with no tray to ask about
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
}

// The game launch from the panel, with the stand-in game (it reads the clipboard with xclip while the
// test runs the window's events, as the program's main loop would).
class SwarmfixPanelLaunch : public SwarmfixPanelOwnSkin {
protected:
    void SetUp() override {
        SwarmfixPanelOwnSkin::SetUp();
        installStandInGame(game.file("bin/game"));
    }
    // The config event brings the path of the program to run, so it must arrive before START is
    // pressed; completion then enables the button. The attributes are pasted into the XML as they
    // are, so the caller has to quote them correctly.
    void OpenWithStart(const std::string& startAttributes) {
        skin.write("skin.xml", "<skin background_image=\"bg\"><control type=\"button\" id=\"START\" " +
                                   startAttributes + " x=\"10\" y=\"50\"/></skin>");
        Open(skin.path());
        wxSwarmfixConfigEvent config(wxEVT_SWARMFIX_CONFIG);
        config.m_config.runPath = game.file("bin/game");
        panel->GetEventHandler()->ProcessEvent(config);
        Notify(wxEVT_SWARMFIX_COMPLETE);
    }
    // Presses START and waits (running the window's events) until the stand-in has read the clipboard.
    void PressStart() {
        // A file left by an earlier launch would end the wait below at once, so it is removed
        // before the click.
        std::filesystem::remove(game.file("bin/clipboard.rc"));
        wxCommandEvent click(wxEVT_BUTTON, Control(0)->GetId());
        panel->GetEventHandler()->ProcessEvent(click);
        ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(game.file("bin/clipboard.rc")); }, 30s));
    }
    std::string clipboardExit() { return readFile(game.file("bin/clipboard.rc")); }

    TempDir game{"swarmfix-game"};
};

TEST_F(SwarmfixPanelLaunch, StartHandsTheKeyOverHidesTheWindowAndTheButtonsComeBackWhenTheGameEnds) {
    OpenWithStart(R"(exec_args='-name "Big World"' sec_key="k3y-for-the-game")");
    PL_GameLaunchSettings settings;
    settings.launchFlags = PL_FLAG_CLIENT_PAUSE;
    settings.openIdAuthKey = "s3cret-openid";
    settings.handOver = {"-ourgame", "424242424", "7"};
    panel->SetGameLaunchSettings(settings);
    wxWindow* start = Control(0);
    game.write("bin/hold", "");
    const std::time_t before = std::time(nullptr);
    PressStart();

    const std::vector<std::string> expected = {
        "-name",     "Big World", "--pause-before-create-window", "--openid-authkey", "s3cret-openid", "-ourgame",
        "424242424", "7"};
    EXPECT_EQ(standInArguments(game.file("bin")), expected);
    EXPECT_EQ(clipboardExit(), "0");
    EXPECT_EQ(keyBlockMismatch(readFile(game.file("bin/clipboard.bin")), "k3y-for-the-game", before), "");
    EXPECT_FALSE(PL_ClipboardHandOver_Pending());  // read once: nothing is left to serve

    // The run has not finished: the window hides, the program stays, START waits for the game.
    EXPECT_FALSE(start->IsEnabled());
    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
    Pump(300ms);
    EXPECT_FALSE(start->IsEnabled());
    std::filesystem::remove(game.file("bin/hold"));
    EXPECT_TRUE(PumpUntil([&] { return start->IsEnabled(); }, 5s));

    // START again: the same arguments (the base text is not changed by a launch).
    std::filesystem::remove(game.file("bin/argv.bin"));
    PressStart();
    EXPECT_EQ(standInArguments(game.file("bin")), expected);
    EXPECT_TRUE(PumpUntil([&] { return start->IsEnabled(); }, 5s));
}

TEST_F(SwarmfixPanelLaunch, StartWithoutAKeyLeavesTheClipboardAsItWas) {
    OpenWithStart("");
    {
        wxClipboardLocker open;
        ASSERT_TRUE(!!open);
        wxTheClipboard->SetData(new wxTextDataObject("the player's own text"));
    }
    PressStart();
    EXPECT_EQ(standInArguments(game.file("bin")),
              (std::vector<std::string>{"-swarmfixer", "-swarmfixer", "100000000", "1"}));
    EXPECT_NE(clipboardExit(), "0");  // no block to read
    wxTextDataObject text;
    {
        wxClipboardLocker open;
        ASSERT_TRUE(!!open);
        ASSERT_TRUE(wxTheClipboard->GetData(text));
    }
    EXPECT_EQ(text.GetText(), "the player's own text");
    EXPECT_FALSE(PL_ClipboardHandOver_Pending());
}

// At the end of the program an unread block is served until it is read, another program takes the
// clipboard, or the time is up.
TEST_F(SwarmfixPanelLaunch, AnUnreadBlockIsServedUntilReadReplacedOrTheTimeIsUp) {
    PL_ClipboardBlock block;
    block.SetValue("SEC_KEY", "abc");
    PL_ToolkitClipboard clipboard;
    // A published block counts as pending straight away, before anyone has asked for it.
    ASSERT_TRUE(block.Publish(clipboard, kPL_ClipboardFormatName));
    EXPECT_TRUE(PL_ClipboardHandOver_Pending());

    auto started = std::chrono::steady_clock::now();
    PL_ClipboardHandOver_Finish(400ms);
    auto served = std::chrono::steady_clock::now() - started;
    // Nobody reads the block, so Finish uses up its whole time limit and returns with the block
    // still pending.
    EXPECT_GE(served, 400ms);
    EXPECT_LT(served, 3s);
    EXPECT_TRUE(PL_ClipboardHandOver_Pending());

    // Read by another program while it is served: the serving ends then.
    auto read = std::async(std::launch::async, [] {
        // Runs on a thread of its own because Finish answers the request on the test's thread; run
        // one after the other, xclip would wait for an answer that nobody gives.
        ProgramRun xclip;
        xclip.program = "/usr/bin/xclip";
        xclip.args = {"-selection", "clipboard", "-t", "QXNV_VOLUME1", "-o"};
        xclip.setEnv = {{"DISPLAY", ToolkitDisplay()}};
        return runProgram(xclip);
    });
    started = std::chrono::steady_clock::now();
    // The 20 seconds are an upper limit. Finish returns soon after the block has been read, which
    // the 10 second check confirms.
    PL_ClipboardHandOver_Finish(20s);
    served = std::chrono::steady_clock::now() - started;
    const ProgramResult r = read.get();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, block.Bytes());
    EXPECT_LT(served, 10s);
    EXPECT_FALSE(PL_ClipboardHandOver_Pending());

    // Another program takes the clipboard: the block is gone, nothing is left to serve.
    ASSERT_TRUE(block.Publish(clipboard, kPL_ClipboardFormatName));
    // Once xclip owns the clipboard it carries on in the background, so runProgram returns while
    // the new content is still being offered.
    ProgramRun take;
    take.program = "/usr/bin/xclip";
    take.args = {"-selection", "clipboard", "-i", "-loops", "1"};  // serves one request, then ends
    take.setEnv = {{"DISPLAY", ToolkitDisplay()}};
    ASSERT_EQ(runProgram(take).exitCode, 0);
    // The loss of the clipboard reaches this program as an event, so the loop has to run before
    // the block stops being pending.
    EXPECT_TRUE(PumpUntil([] { return !PL_ClipboardHandOver_Pending(); }, 5s));
    wxTextDataObject text;
    wxClipboardLocker open;
    wxTheClipboard->GetData(text);  // the one request that lets that xclip end
}

}  // namespace
