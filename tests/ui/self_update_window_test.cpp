// The self-update with the window, under a private X display: the old patcher announces the new one
// in a box, starts it and goes; the new one replaces it, and the replaced patcher opens its window,
// deletes the download and patches. Every process here runs from this test's scratch folder.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <future>

#include "platform/executable.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "support/run_program.h"
#include "support/test_env.h"
#include "support/test_nginx.h"
#include "support/test_xvfb.h"
#include "support/x_screen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string binDir() { return fs::path(PL_Platform_ExecutablePath()).parent_path().string(); }

class SelfUpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.Running());
        ASSERT_TRUE(screen.Open());
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        fs::create_directories(game.file("run"));
        fs::create_directories(shots);
        release.write("data.txt", "release 2");
        // Dated before the release's: with the same size and the same time (one clock tick) the CRC
        // patcher's check would take it as unchanged and patch nothing.
        game.write("data.txt", "release 1");
        fs::last_write_time(game.file("data.txt"), fs::last_write_time(release.file("data.txt")) - 1h);
    }
    void TearDown() override {
        for (const char* name : {"Patcher", "Patcher.new"}) PL_Process_EndCopiesOf(game.file(name), 1s);
        if (old.valid()) old.wait();
    }
    // The program without its debugging sections: the same code, a twentieth of the bytes to pack.
    std::string program() {
        if (!fs::exists(staging.file("swarmfix"))) {
            ProgramRun strip;
            strip.program = "/usr/bin/strip";
            strip.args = {"--strip-debug", "-o", staging.file("swarmfix"), binDir() + "/swarmfix"};
            EXPECT_EQ(runProgram(strip).exitCode, 0);
        }
        return staging.file("swarmfix");
    }
    // The sample skin, the English table and the URL settings in the archive; version makes the bytes differ.
    void deploy(const std::string& output, const std::string& version) {
        TempDir folder{"swarmfix-deployment"};
        folder.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                             nginx.Url("/patch.xml") + "\" languagePath=\"lang/en.xml\"/>");
        folder.write("lang/en.xml", readFile(sourceDir() + "/deploy/lang/en.xml"));
        folder.write("version.txt", version);
        for (const auto& entry : fs::directory_iterator(sourceDir() + "/deploy/skin")) {
            fs::copy_file(entry.path(), folder.file(entry.path().filename().string()));
        }
        ProgramRun run;
        run.program = "/bin/bash";
        run.args = {sourceDir() + "/tools/swarmfix-deploy", program(), folder.path(), output};
        ASSERT_EQ(runProgram(run).exitCode, 0);
    }
    bool lockHeld() const {
        const int fd = ::open((game.file("run") + "/" + kPL_InstanceName + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
    bool findViewable(const std::string& title, PL_TestWindow& window) {
        return waitUntil([&] { return screen.FindWindow(title, window) && window.viewable; }, 20s);
    }
    void shot(const PL_TestWindow& window, const std::string& moment) {
        screen.Capture()
            .Crop(window.x, window.y, window.width, window.height)
            .WritePng(shots + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + moment +
                      ".png");
    }
    void click(int x, int y) {
        ProgramRun run;
        run.program = "/usr/bin/xdotool";
        run.args = {"mousemove", std::to_string(x), std::to_string(y), "click", "1"};
        run.setEnv = {{"DISPLAY", xvfb.Display()}};
        ASSERT_EQ(runProgram(run).exitCode, 0);
    }

    PL_TestXvfb xvfb;
    PL_TestScreen screen{xvfb.Display()};
    TempDir game{"swarmfix-game"};
    TempDir www{"swarmfix-www"};
    TempDir release{"swarmfix-release"};
    TempDir staging{"swarmfix-staging"};
    PL_TestNginx nginx{www.path()};
    std::future<ProgramResult> old;
    const std::string shots = fs::current_path().string() + "/window-screenshots";
};

}  // namespace

TEST_F(SelfUpdateWindow, TheOldWindowAnnouncesTheNewPatcherWhichReplacesItAndPatches) {
    deploy(game.file("Patcher"), "1");
    deploy(staging.file("Patcher"), "2");
    ProgramRun publish;
    publish.program = binDir() + "/swarmfix-publish";
    publish.args = {"--patcher", staging.file("Patcher"), release.path(), www.path(), "v2", nginx.Url()};
    ASSERT_EQ(runProgram(publish).exitCode, 0);

    old = std::async(std::launch::async, [this] {
        ProgramRun run;
        run.program = game.file("Patcher");
        run.setEnv = {{"DISPLAY", xvfb.Display()}, {"XDG_RUNTIME_DIR", game.file("run")}};
        run.timeout = 60s;
        return runProgram(run);
    });
    // The announcement, a box with the NOTICE caption, while the old window is up.
    PL_TestWindow box;
    ASSERT_TRUE(findViewable("Error", box));
    std::this_thread::sleep_for(500ms);
    shot(box, "announced");
    EXPECT_EQ(readFile(game.file("Patcher.new")), readFile(staging.file("Patcher")));
    click(box.x + box.width / 2, box.y + box.height - 20);

    // The old patcher goes (asked to end by the new one, or closing by itself), without an error box.
    ASSERT_EQ(old.wait_for(30s), std::future_status::ready);
    const ProgramResult ended = old.get();
    EXPECT_NE(ended.exitCode, 1) << ended.err;

    // The replaced patcher shows its window and patches.
    ASSERT_TRUE(waitUntil(
        [&] { return !fs::exists(game.file("Patcher.new")) && readFile(game.file("data.txt")) == "release 2"; }, 30s));
    EXPECT_EQ(readFile(game.file("Patcher")), readFile(staging.file("Patcher")));
    PL_TestWindow window;
    ASSERT_TRUE(findViewable("Swarmfix", window));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(game.file("temp/Patcher.stdout.log")).find("Patching complete") != std::string::npos; },
        30s));
    std::this_thread::sleep_for(500ms);
    shot(window, "replaced");
    const std::string log = readFile(game.file("temp/Patcher.stdout.log"));
    EXPECT_NE(log.find("started: " + game.file("Patcher") + " -s"), std::string::npos) << log;

    // Its EXIT button (the sample skin's) ends it.
    click(window.x + 232 + 50, window.y + 248 + 18);
    EXPECT_TRUE(waitUntil([&] { return !lockHeld(); }, 20s));
}
