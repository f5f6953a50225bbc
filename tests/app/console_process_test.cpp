// build/bin/swarmfix --console as a publisher or a script runs it: a deployment on disk, the remote
// configuration served by nginx on loopback (or by the fault-injecting server), no terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/executable.h"
#include "support/run_program.h"
#include "support/test_http_server.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;

namespace {

class ConsoleProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game.file("run"));
        fs::copy_file(fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix", game.file("swarmfix"));
        game.write("lang.xml", R"(<torrent_locale>
            <string key="REMOTE_CONFIG_OPEN_ERROR">The patch information cannot be loaded.</string>
            <string key="HTTP_QUERY_STATUS_NOT_OK">Cannot download %s (code %d, status %d)</string>
            <string key="TORRENT_STATE_FINISHED">Finished</string></torrent_locale>)");
    }
    void deploy(const std::string& remoteUrl) {
        game.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" + remoteUrl +
                                           "\" languagePath=\"lang.xml\"/>");
    }
    ProgramRun console(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--console"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun run;
        run.program = game.file("swarmfix");
        run.args = args;
        run.setEnv = {{"XDG_RUNTIME_DIR", game.file("run")}};
        run.unsetEnv = {"DISPLAY"};
        return run;
    }
    TempDir game;
    TempDir www{"swarmfix-www"};
};

}  // namespace

TEST_F(ConsoleProcess, RunsARemoteConfigurationWithoutItemsToTheEnd) {
    www.write("patch.xml", R"(<torrent_config><delete_info path="old.dat" after_patch="1"/></torrent_config>)");
    game.write("old.dat", "obsolete");
    PL_TestNginx nginx(www.path());
    deploy(nginx.Url("/patch.xml"));
    const ProgramResult r = runProgram(console());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Finished 100%"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(game.file("old.dat")));
}

TEST_F(ConsoleProcess, AMissingRemoteConfigurationFailsWithItsLines) {
    PL_TestNginx nginx(www.path());
    deploy(nginx.Url("/missing.xml"));
    const ProgramResult r = runProgram(console());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot download /missing.xml (code 0, status 404)\nThe patch information cannot be loaded.\n");
}

TEST_F(ConsoleProcess, TheNoticeIsRefusedWithoutATerminalUnlessAccepted) {
    www.write("patch.xml", R"(<torrent_config notice_ver="3" notice_url="http://127.0.0.1/notice.html"/>)");
    PL_TestNginx nginx(www.path());
    deploy(nginx.Url("/patch.xml"));
    ProgramResult r = runProgram(console());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Notice: http://127.0.0.1/notice.html"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(game.file("local.xml")));

    r = runProgram(console({"--accept-notice"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(game.file("local.xml")), "<torrent_config notice_ver='3'/>");
    r = runProgram(console());  // accepted once: not asked again
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("Notice:"), std::string::npos);
}

TEST_F(ConsoleProcess, SigtermStopsTheRunAndExitsWith130) {
    PL_TestHttpServer slow([](const PL_TestHttpRequest&) {
        PL_TestHttpResponse answer = PL_TestHttpResponse::Ok("<torrent_config/>");
        answer.silenceBefore = std::chrono::milliseconds(1500);
        return answer;
    });
    deploy(slow.Url("/patch.xml"));
    const std::string log = game.file("temp/.stdout.log");
    std::thread stopper;
    ProgramRun run = console();
    run.onStarted = [&](pid_t pid) {
        // Once the program runs (its log exists), ask it to stop while it waits for the server.
        stopper = std::thread([&log, pid] {
            if (waitUntil([&] { return fs::exists(log); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(pid, SIGTERM);
            }
        });
    };
    const ProgramResult r = runProgram(run);
    stopper.join();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_LT(r.elapsed.count(), 8000);
}

TEST_F(ConsoleProcess, SigintDuringTheConfigurationFetchEndsPromptlyAndCleanly) {
    // A server that accepts the request and never answers.
    PL_TestHttpServer silent([](const PL_TestHttpRequest&) {
        PL_TestHttpResponse answer = PL_TestHttpResponse::Ok("<torrent_config/>");
        answer.silenceBefore = std::chrono::seconds(60);
        return answer;
    });
    deploy(silent.Url("/patch.xml"));
    std::thread stopper;
    std::chrono::steady_clock::time_point signalled{};
    ProgramRun run = console();
    run.onStarted = [&](pid_t pid) {
        stopper = std::thread([&silent, &signalled, pid] {
            // The worker is inside the fetch once the server has the request.
            if (waitUntil([&] { return !silent.Requests().empty(); })) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                signalled = std::chrono::steady_clock::now();
                ::kill(pid, SIGINT);
            }
        });
    };
    const ProgramResult r = runProgram(run);
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    ASSERT_NE(signalled, std::chrono::steady_clock::time_point{}) << "the fetch never reached the server";
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_LT(ended - signalled, std::chrono::milliseconds(2000));
    // A clean shutdown: the worker left in time, so no worker was abandoned.
    std::string logs;
    for (const auto& entry : fs::directory_iterator(game.file("temp"))) logs += readFile(entry.path().string());
    EXPECT_EQ(logs.find("did not stop"), std::string::npos) << logs;
    EXPECT_EQ(r.err.find("cannot be loaded"), std::string::npos) << r.err;
}
