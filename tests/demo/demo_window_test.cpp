// scripts/demo with a display, followed as a player at that display would: the notice asks first, the
// window shows the news page inside the skin, the tray menu limits the bandwidth, hides and shows the
// window and exits; the demo's own checks then pass. Screenshots are kept under build/.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_env.h"
#include "support/test_tray_host.h"
#include "support/test_xvfb.h"
#include "support/x_screen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The news rectangle of the sample skin drawn with --news, and the news page's background colour.
constexpr int kNewsX = 24, kNewsY = 64, kNewsW = 432, kNewsH = 176;
constexpr std::uint32_t kNewsPageColour = 0x1C2230;

// The processes below root (the demo's subshells, its nginx, the patcher), read from /proc.
std::vector<pid_t> descendantsOf(pid_t root) {
    std::map<pid_t, pid_t> parentOf;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream rest(line.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) parentOf[std::stoi(name)] = parent;
    }
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : parentOf) {
            if (parent == found[i]) found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

bool dark(std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }

class DemoWithADisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Running());
        ASSERT_TRUE(tray.Running());
        ASSERT_TRUE(screen.Open());
        fs::create_directories(shots);
        fs::create_directories(runtime.path());
    }
    std::string log() { return readFile(scratch + "/game/temp/DemoPatcher.stdout.log"); }
    bool logSays(const std::string& text) { return log().find(text) != std::string::npos; }
    bool served(const std::string& path) {
        return readFile(scratch + "/nginx/logs/access.log").find("GET " + path + " HTTP/1.1 200") != std::string::npos;
    }
    void shot(const std::string& moment, const PL_TestWindow& window) {
        screen.Capture()
            .Crop(window.x, window.y, window.width, window.height)
            .WritePng(shots + "/demo-" + moment + ".png");
    }
    void useTrayMenu(const std::string& keys) {
        ASSERT_EQ(PL_TestXdotool(xvfb.Display(), "mousemove " + std::to_string(PL_TestTrayHost::kFirstIconX) + " " +
                                                     std::to_string(PL_TestTrayHost::kFirstIconY) +
                                                     " click 3 sleep 0.5 key " + keys + " sleep 0.3"),
                  0);
    }

    PL_TestXvfb xvfb;
    PL_TestTrayHost tray{xvfb.Display()};
    PL_TestScreen screen{xvfb.Display()};
    TempDir work{"swarmfix-demo-window"};
    TempDir runtime{"swarmfix-demo-run"};
    const std::string scratch = work.path() + "/scratch";
    const std::string shots = fs::current_path().string() + "/window-screenshots";
};

TEST_F(DemoWithADisplay, ShowsTheNoticeTheNewsPageAndTheTrayAndStillChecksEveryFile) {
    std::atomic<pid_t> demoPid{-1};
    std::shared_future<ProgramResult> demo = std::async(std::launch::async, [this, &demoPid] {
        ProgramRun run;
        run.program = "/bin/bash";
        run.args = {sourceDir() + "/scripts/demo", "--scratch", scratch};
        run.setEnv = {{"DISPLAY", xvfb.Display()},
                      {"XDG_RUNTIME_DIR", runtime.path()},
                      {"SWARMFIX_BUILD_DIR", fs::path(buildBinDir()).parent_path().string()}};
        run.unsetEnv = {"CI"};
        run.timeout = 200s;
        run.onStarted = [&demoPid](pid_t pid) { demoPid = pid; };
        return runProgram(run);
    });
    // A failed step ends the demo at once (its own trap stops nginx once the patcher has gone) rather
    // than leaving it waiting for a player.
    struct EndDemo {
        std::shared_future<ProgramResult>& demo;
        std::atomic<pid_t>& pid;
        ~EndDemo() {
            if (pid <= 0 || demo.wait_for(0s) == std::future_status::ready) return;
            for (const pid_t below : descendantsOf(pid)) ::kill(below, SIGTERM);
            ::kill(pid, SIGTERM);
        }
    } endDemo{demo, demoPid};
    const auto demoEnded = [&] { return demo.wait_for(0s) == std::future_status::ready; };

    // The notice, with its page shown (dark text on the page), is accepted.
    PL_TestWindow notice;
    ASSERT_TRUE(
        waitUntil([&] { return demoEnded() || (screen.FindWindow("Notice", notice) && notice.viewable); }, 120s));
    ASSERT_FALSE(demoEnded()) << demo.get().out << demo.get().err;
    ASSERT_TRUE(waitUntil(
        [&] {
            const PL_TestImage page =
                screen.Capture().Crop(notice.x + 10, notice.y + 10, notice.width - 20, notice.height / 2);
            return std::count_if(page.pixels.begin(), page.pixels.end(), dark) > 200;
        },
        30s));
    // nginx writes its log line once the response is finished, which may be after the page is drawn.
    EXPECT_TRUE(waitUntil([&] { return served("/notice.html"); }, 5s)) << readFile(scratch + "/nginx/logs/access.log");
    shot("notice", notice);
    // Accept is the second button at the dialog's bottom left.
    ASSERT_EQ(PL_TestXdotool(xvfb.Display(), "mousemove " + std::to_string(notice.x + 142) + " " +
                                                 std::to_string(notice.y + notice.height - 22) + " click 1"),
              0);

    // The window: the news page fills the skin's rectangle once patching is complete.
    PL_TestWindow window;
    ASSERT_TRUE(waitUntil(
        [&] { return screen.FindWindow("Swarmfix", window) && window.viewable && logSays("Patching complete"); }, 90s))
        << log();
    EXPECT_TRUE(logSays("Notice accepted"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return screen.PixelAt(window.x + kNewsX + kNewsW - 8, window.y + kNewsY + kNewsH - 8) == kNewsPageColour &&
                   screen.PixelAt(window.x + kNewsX + 4, window.y + kNewsY + 4) == kNewsPageColour;
        },
        30s))
        << log();
    shot("news", window);

    // The tray: 1024kB/s (Bandwidth, Unlimited, 256, 1024), hide, show, exit.
    useTrayMenu("Down Down Right Down Down Return");
    EXPECT_TRUE(
        waitUntil([&] { return logSays("Bandwidth limit chosen from the tray menu: 1048576 bytes per second"); }, 5s));
    useTrayMenu("Down Return");
    EXPECT_TRUE(waitUntil([&] { return screen.FindWindow("Swarmfix", window) && !window.viewable; }, 5s));
    useTrayMenu("Down Return");
    EXPECT_TRUE(waitUntil([&] { return screen.FindWindow("Swarmfix", window) && window.viewable; }, 5s));
    useTrayMenu("Down Down Down Return");

    ASSERT_EQ(demo.wait_for(150s), std::future_status::ready);
    const ProgramResult& r = demo.get();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("listed files is byte-identical to the release"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  no object was downloaded"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(scratch + "/game/local.xml"), "<torrent_config notice_ver='1'/>");
}

}  // namespace
