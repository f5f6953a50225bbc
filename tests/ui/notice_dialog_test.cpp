// The notice as a player meets it: the real worker fetches a configuration that asks for a notice from
// a loopback server, the panel shows the notice dialog with the page, and the player accepts, refuses,
// presses Escape, closes it, waits too long, or the program ends while it is open.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <filesystem>

#include "app/settings/locale_file.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/rate_queue.h"
#include "base/worker_registry.h"
#include "patch/patch_thread.h"
#include "patch/selfupdate/self_update.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_http_server.h"
#include "support/test_tray_host.h"
#include "support/x_screen.h"
#include "toolkit_test_support.h"
#include "ui/window/notice_dialog.h"
#include "ui/window/skin.h"
#include "ui/window/swarmfix_panel.h"
#include "ui/window/web_browser_panel.h"
#include "ui/window/window_host.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPageColour = 0x20C0A0;
const std::string kPage =
    "<html><head><style>html,body{margin:0;height:100%;background:#20c0a0}</style></head><body></body></html>";

class NoticeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PL_LocaleFile_Parse(readFile(sourceDir() + "/deploy/lang/en.xml"), nullptr));
        PL_MessageList messages;
        ASSERT_TRUE(PL_Skin::Create(sourceDir() + "/deploy/skin", messages)) << messages.GetText();
        frame = new wxFrame(nullptr, wxID_ANY, "notice test", wxPoint(0, 0), wxSize(480, 300), wxBORDER_NONE);
        panel = new PL_SwarmfixPanel(frame);
        panel->SetSize(480, 300);
        frame->Show();
        wxTheApp->SetTopWindow(frame);
        panel->Bind(wxEVT_SWARMFIX_CONFIG, [this](wxSwarmfixConfigEvent& e) {
            configured = true;
            e.Skip();
        });
        panel->Bind(wxEVT_SWARMFIX_ERROR, [this](wxSwarmfixNotifyEvent& e) {
            errorText = e.m_text;
            failed = true;
            e.Skip();
        });
        frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == frame) frame = nullptr;
            e.Skip();
        });
        setup.localConfigPath = game.file("local.xml");
        setup.remoteConfigPath = server.Url("/patch.xml");
    }
    void TearDown() override {
        if (worker) {
            workers.RequestStopAllThreads();
            worker->Join();
        }
        worker.reset();
        host.reset();
        if (frame && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
        Pump(100ms);
        PL_Skin::Destroy();
    }
    void StartWorker() {
        host = std::make_unique<PL_WindowHost>(panel, nullptr);
        worker =
            std::make_unique<PL_PatchThread>(setup, *host, PL_CreateDefaultPatcherFactory(PL_SelfUpdateSettings{}));
        ASSERT_TRUE(worker->Start());
    }
    // Once the dialog shows its page, runs the player's action on the window thread (from inside the
    // dialog's own loop), then runs the loop until the worker has its answer.
    void Answer(std::function<void(PL_TorrentNoticeDialog&)> action, bool mustAct = true) {
        bool acted = false;
        wxTimer poll;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            PL_TorrentNoticeDialog* dialog = panel ? panel->NoticeDialog() : nullptr;
            if (acted || !dialog || !dialog->IsShown() || !dialog->Page()->PageDone()) return;
            acted = true;
            dialogSize = dialog->GetSize();
            pageRect = dialog->Page()->GetRect();
            const wxPoint page = dialog->Page()->GetScreenPosition();
            PL_TestScreen screen(ToolkitDisplay());
            // Loaded comes a moment before painted.
            PumpUntil(
                [&] {
                    return screen.PixelAt(page.x + pageRect.width / 2, page.y + pageRect.height / 2) == kPageColour;
                },
                3s);
            pageCentre = screen.PixelAt(page.x + pageRect.width / 2, page.y + pageRect.height / 2);
            screen.Capture().WritePng("notice-dialog.png");
            action(*dialog);
        });
        poll.Start(50);
        StartWorker();
        EXPECT_TRUE(PumpUntil([&] { return configured || failed; }, 30s));
        if (mustAct) {
            EXPECT_TRUE(acted);
        }
    }

public:
    void ClickButton(PL_TorrentNoticeDialog& dialog, int id) {
        const wxRect r = dialog.FindWindow(id)->GetScreenRect();
        EXPECT_EQ(PL_TestXdotool(ToolkitDisplay(), "mousemove " + std::to_string(r.x + r.width / 2) + " " +
                                                       std::to_string(r.y + r.height / 2) + " click 1"),
                  0);
    }

protected:
    TempDir game{"swarmfix-notice"};
    PL_TestHttpServer server{[](const PL_TestHttpRequest& request) {
        if (request.target == "/patch.xml") {
            return PL_TestHttpResponse::Ok(
                "<torrent_config notice_ver=\"3\" notice_width=\"600\" notice_height=\"400\" notice_url=\"" +
                request.Header("Host").insert(0, "http://") + "/notice.html\"/>");
        }
        return request.target == "/notice.html" ? PL_TestHttpResponse::Ok(kPage) : PL_TestHttpResponse::Status(404, "");
    }};
    PL_WorkerRegistry workers;
    PL_RateQueue queue;
    PL_WorkerSetup setup{workers, queue};
    wxFrame* frame = nullptr;
    PL_SwarmfixPanel* panel = nullptr;
    std::unique_ptr<PL_WindowHost> host;
    std::unique_ptr<PL_PatchThread> worker;
    bool configured = false, failed = false;
    std::string errorText;
    wxSize dialogSize;
    wxRect pageRect;
    std::uint32_t pageCentre = 0;
};

TEST_F(NoticeDialog, AcceptingShowsThePageAtTheRequestedSizeThenRecordsTheVersionAndGoesOn) {
    Answer([&](PL_TorrentNoticeDialog& dialog) { ClickButton(dialog, wxID_OK); });
    EXPECT_TRUE(configured);
    EXPECT_FALSE(failed);
    EXPECT_EQ(dialogSize, wxSize(600, 400));
    // The page fills the dialog but for the 5-pixel borders and the button row.
    EXPECT_EQ(pageRect.x, 5);
    EXPECT_EQ(pageRect.y, 5);
    EXPECT_EQ(pageRect.width, 590);
    EXPECT_GT(pageRect.height, 300);
    EXPECT_EQ(pageCentre, kPageColour);
    EXPECT_EQ(readFile(game.file("local.xml")), "<torrent_config notice_ver='3'/>");
    EXPECT_EQ(panel->NoticeDialog(), nullptr);
}

TEST_F(NoticeDialog, RefuseEscapeAndTheCloseBoxEachEndTheRunWithoutRecordingTheVersion) {
    const struct {
        const char* what;
        std::function<void(NoticeDialog*, PL_TorrentNoticeDialog&)> act;
    } cases[] = {
        {"refuse button", [](NoticeDialog* t, PL_TorrentNoticeDialog& d) { t->ClickButton(d, wxID_CANCEL); }},
        {"escape",
         [](NoticeDialog*, PL_TorrentNoticeDialog& d) {
             const wxRect r = d.GetScreenRect();
             PL_TestXdotool(ToolkitDisplay(), "mousemove " + std::to_string(r.x + r.width / 2) + " " +
                                                  std::to_string(r.y + 20) + " key Escape");
         }},
        {"close box", [](NoticeDialog*, PL_TorrentNoticeDialog& d) { d.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configured = failed = false;
        Answer([&](PL_TorrentNoticeDialog& dialog) { c.act(this, dialog); });
        EXPECT_TRUE(failed);
        EXPECT_FALSE(configured);
        EXPECT_EQ(errorText, "");  // the program closes without a box: the player said no
        EXPECT_FALSE(fs::exists(game.file("local.xml")));
        worker->Join();
        worker.reset();
        // The error closed the window; the next case gets a fresh one.
        Pump(100ms);
        TearDown();
        SetUp();
    }
}

TEST_F(NoticeDialog, AnUnansweredNoticeCountsAsRefusedAfterTheWorkersWaitAndTheDialogCloses) {
    setup.noticeWait = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    Answer([](PL_TorrentNoticeDialog&) {}, false);  // the player does nothing, whether the page is there or not
    EXPECT_TRUE(failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(
        PumpUntil([&] { return panel == nullptr || frame == nullptr || panel->NoticeDialog() == nullptr; }, 5s));
    EXPECT_FALSE(fs::exists(game.file("local.xml")));
}

// Ending the program (tray exit, a stop signal) with the notice open, even while its page loads.
TEST_F(NoticeDialog, EndingTheProgramWhileItIsOpenClosesItAndLetsTheWorkerGo) {
    bool shown = false;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (shown || !panel->NoticeDialog() || !panel->NoticeDialog()->IsShown()) return;
        shown = true;
        // What the frame's destroy does first: the notice is refused and its loop unwinds.
        EXPECT_TRUE(panel->EndNotice());
        EXPECT_TRUE(panel->EndNotice());  // twice is harmless
        workers.RequestStopAllThreads();
    });
    poll.Start(20);
    StartWorker();
    EXPECT_TRUE(PumpUntil([&] { return shown && !panel->NoticeOpen(); }, 20s));
    EXPECT_TRUE(workers.WaitAllThreadsDone(5s));
    worker->Join();
    worker.reset();
    EXPECT_FALSE(fs::exists(game.file("local.xml")));
}

}  // namespace
