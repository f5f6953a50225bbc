// The tray icon in a real notification area (trayer) on the test display, used as a player uses it:
// right click on the icon, then the menu by keyboard. What the menu pushes on the bandwidth queue is
// what the torrent loop applies.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <future>

#include "app/settings/locale_file.h"
#include "base/locale_table.h"
#include "base/rate_queue.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_tray_host.h"
#include "support/x_screen.h"
#include "toolkit_test_support.h"
#include "ui/window/built_in_icon.h"
#include "ui/window/swarmfix_events.h"
#include "ui/window/swarmfix_tray_icon.h"

using namespace std::chrono_literals;

namespace {

// The icon with its menu reachable from the test.
class TestTrayIcon : public PL_SwarmfixTaskBarIcon {
public:
    using PL_SwarmfixTaskBarIcon::PL_SwarmfixTaskBarIcon;
    wxMenu* Menu() { return CreatePopupMenu(); }
};

// Right click on the icon, then these keys in the menu: Down Down reaches the bandwidth item, Right
// opens its submenu on "Unlimited"; separators are skipped.
const char* const kOpenBandwidth = "Down Down Right";

std::vector<std::uint32_t> drain(PL_RateQueue& queue) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; queue.Pop(v);) values.push_back(v);
    return values;
}

class TrayIcon : public ::testing::Test {
protected:
    // One notification area for the whole suite, as on a desktop. A tray started anew for each test
    // would come back with the same window ids (the X server gives a new client the id range of the
    // one that left), which the toolkit still knows from the tray before: a tooltip query with the
    // pointer resting on the tray then asks about a window not there yet, and the X error ends the
    // test program.
    static void SetUpTestSuite() { tray = new PL_TestTrayHost(ToolkitDisplay()); }
    static void TearDownTestSuite() {
        delete tray;
        tray = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(PL_LocaleFile_Parse(readFile(sourceDir() + "/deploy/lang/en.xml"), nullptr));
        ASSERT_TRUE(tray && tray->Running());
        frame = new wxFrame(nullptr, wxID_ANY, "tray test", wxPoint(300, 300), wxSize(200, 100));
        frame->Show();
        icon = std::make_unique<TestTrayIcon>(frame, queue);
        ASSERT_TRUE(icon->SetIcon(wxBitmapBundle::FromBitmap(wxBitmap(PL_BuiltInIcon())), "Swarmfix"));
        wxSwarmfixConfigEvent config(wxEVT_SWARMFIX_CONFIG);
        config.m_config.bandwidthRange = {50, 100, 200};
        icon->ProcessEvent(config);
        // The icon is embedded once the tray paints it.
        PL_TestScreen screen(ToolkitDisplay());
        ASSERT_TRUE(PumpUntil(
            [&] { return screen.PixelAt(PL_TestTrayHost::kFirstIconX, PL_TestTrayHost::kFirstIconY) == 0x326EC8; },
            5s));
    }
    void TearDown() override {
        icon->RemoveIcon();
        icon.reset();
        if (frame && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
        Pump(50ms);
    }
    // Opens the menu with a right click and types the keys, while this thread runs the toolkit's loop.
    void UseMenu(const std::string& keys) {
        auto done = std::async(std::launch::async, [this, keys] {
            const std::string at =
                std::to_string(PL_TestTrayHost::kFirstIconX) + " " + std::to_string(PL_TestTrayHost::kFirstIconY);
            return PL_TestXdotool(ToolkitDisplay(),
                                  "mousemove " + at + " click 3 sleep 0.5 key " + keys + " sleep 0.3");
        });
        ASSERT_TRUE(PumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; }, 15s));
        EXPECT_EQ(done.get(), 0);
        Pump(100ms);
    }
    // The check marks of the submenu, as the menu shows them: unlimited, then each offered limit.
    std::vector<bool> CheckMarks() {
        std::unique_ptr<wxMenu> menu(icon->Menu());
        menu->UpdateUI(icon.get());
        std::vector<bool> marks{menu->IsChecked(PL_SwarmfixTaskBarIcon::kUnlimitedId)};
        for (size_t i = 0; i < icon->Offered().size(); ++i)
            marks.push_back(menu->IsChecked(PL_SwarmfixTaskBarIcon::kFirstLimitId + int(i)));
        return marks;
    }

    static PL_TestTrayHost* tray;
    PL_RateQueue queue;
    wxFrame* frame = nullptr;
    std::unique_ptr<TestTrayIcon> icon;
};

PL_TestTrayHost* TrayIcon::tray = nullptr;

TEST_F(TrayIcon, TheMenuOffersTheConfiguredLimitsUnlimitedFirst) {
    std::unique_ptr<wxMenu> menu(icon->Menu());
    wxMenuItem* bandwidth = menu->FindItem(PL_SwarmfixTaskBarIcon::kBandwidthMenuId);
    ASSERT_NE(bandwidth, nullptr);
    std::vector<std::string> labels;
    for (const wxMenuItem* item : bandwidth->GetSubMenu()->GetMenuItems()) {
        labels.push_back(item->IsSeparator() ? "-" : std::string(item->GetItemLabelText().utf8_str()));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Unlimited", "-", "50kB/s", "100kB/s", "200kB/s"}));
    EXPECT_EQ(CheckMarks(), (std::vector<bool>{true, false, false, false}));

    // A configuration that shortens the list: the next menu offers only the new values.
    wxSwarmfixConfigEvent config(wxEVT_SWARMFIX_CONFIG);
    config.m_config.bandwidthRange = {30};
    icon->ProcessEvent(config);
    EXPECT_EQ(CheckMarks(), (std::vector<bool>{true, false}));
    // With no list the menu is show/hide, a separator and exit.
    config.m_config.bandwidthRange.clear();
    icon->ProcessEvent(config);
    menu.reset(icon->Menu());
    EXPECT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(menu->FindItem(PL_SwarmfixTaskBarIcon::kBandwidthMenuId), nullptr);
}

TEST_F(TrayIcon, Choosing100kBsQueuesTheLimitInBytesAndMovesTheCheckMark) {
    UseMenu(std::string(kOpenBandwidth) + " Down Down Return");
    EXPECT_EQ(drain(queue), (std::vector<std::uint32_t>{102400}));
    EXPECT_EQ(icon->RateLimit(), 102400);
    EXPECT_EQ(CheckMarks(), (std::vector<bool>{false, false, true, false}));
    PL_TestScreen(ToolkitDisplay()).Capture().WritePng("tray-after-100kBs.png");

    // Unlimited queues 0 and checks only itself; the same choice again is queued again.
    UseMenu(std::string(kOpenBandwidth) + " Return");
    UseMenu(std::string(kOpenBandwidth) + " Return");
    EXPECT_EQ(drain(queue), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(CheckMarks(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(TrayIcon, QuickChoicesAreQueuedInTheirOrder) {
    UseMenu(std::string(kOpenBandwidth) + " Down Return");
    UseMenu(std::string(kOpenBandwidth) + " Down Down Down Return");
    UseMenu(std::string(kOpenBandwidth) + " Down Down Return");
    EXPECT_EQ(drain(queue), (std::vector<std::uint32_t>{51200, 204800, 102400}));
    EXPECT_EQ(icon->RateLimit(), 102400);
}

TEST_F(TrayIcon, ShowHideHidesAMinimisedWindowAndShowsItAgainRestored) {
    frame->Iconize(true);
    Pump(100ms);
    UseMenu("Down Return");
    EXPECT_FALSE(frame->IsShown());
    UseMenu("Down Return");
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(frame->IsIconized());
    // A double click shows it too.
    frame->Hide();
    auto done = std::async(std::launch::async, [] {
        return PL_TestXdotool(ToolkitDisplay(), "mousemove 11 16 click --repeat 2 --delay 80 1");
    });
    ASSERT_TRUE(PumpUntil([&] { return done.wait_for(0s) == std::future_status::ready && frame->IsShown(); }, 5s));
}

TEST_F(TrayIcon, ExitDestroysTheFrameAndLaterCommandsDoNothing) {
    bool destroyed = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        destroyed |= e.GetEventObject() == frame;
        e.Skip();
    });
    UseMenu("Down Down Down Return");  // show/hide, bandwidth, exit
    EXPECT_TRUE(destroyed || wxTheApp->IsScheduledForDestruction(frame));
    frame = nullptr;
    Pump(100ms);
    wxCommandEvent showHide(wxEVT_MENU, PL_SwarmfixTaskBarIcon::kShowHideId);
    icon->ProcessEvent(showHide);  // no frame any more: nothing happens, nothing breaks
}

}  // namespace
