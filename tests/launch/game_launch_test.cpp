#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "base/launch_flags.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "launch/game_launch.h"
#include "launch/game_watch.h"
#include "platform/log_files.h"
#include "recording_clipboard.h"
#include "support/run_program.h"
#include "support/standin_game.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

PL_GameLaunchRequest request(std::string base, std::uint32_t flags = 0, std::string openIdKey = "") {
    PL_GameLaunchRequest r;
    r.baseArguments = std::move(base);
    r.settings.launchFlags = flags;
    r.settings.openIdAuthKey = std::move(openIdKey);
    return r;
}

class GameLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Destroy();
        installStandInGame(game.file("bin/game"));
    }
    // Starts the request's game (the stand-in unless a run path is set) and waits until it recorded.
    PL_GameLaunchOutcome launch(PL_GameLaunchRequest r, PL_Clipboard* clipboard = nullptr) {
        if (r.runPath.empty()) r.runPath = game.file("bin/game");
        const PL_GameLaunchOutcome outcome = PL_GameLaunch_Start(r, clipboard);
        if (outcome.result == PL_GameLaunchResult::Started) {
            EXPECT_TRUE(waitUntil([&] { return fs::exists(game.file("bin/argv.bin")); }));
            watch.Watch(outcome.game);
            EXPECT_TRUE(waitUntil([&] { return watch.Ended(); }));
        }
        return outcome;
    }
    std::vector<std::string> received() {
        std::vector<std::string> args = standInArguments(game.file("bin"));
        fs::remove(game.file("bin/argv.bin"));
        return args;
    }

    TempDir game{"swarmfix-launch"};
    PL_GameWatch watch;
};

}  // namespace

TEST(GameLaunchArguments, FollowTheBaseTextThePauseTheKeyAndTheHandOverInThisOrder) {
    const PL_GameLaunchRequest skinDefault = request(" -swarmfixer");
    const struct {
        PL_GameLaunchRequest request;
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {request(""), " -swarmfixer 100000000 1", {"-swarmfixer", "100000000", "1"}},
        {skinDefault, " -swarmfixer -swarmfixer 100000000 1", {"-swarmfixer", "-swarmfixer", "100000000", "1"}},
        {request("-lang en", PL_FLAG_CLIENT_PAUSE),
         "-lang en --pause-before-create-window  -swarmfixer 100000000 1",
         {"-lang", "en", "--pause-before-create-window", "-swarmfixer", "100000000", "1"}},
        {request("-lang en", 0, "k1"),
         "-lang en --openid-authkey k1 -swarmfixer 100000000 1",
         {"-lang", "en", "--openid-authkey", "k1", "-swarmfixer", "100000000", "1"}},
        {request("-lang en", PL_FLAG_CLIENT_PAUSE, "k1"),
         "-lang en --pause-before-create-window  --openid-authkey k1 -swarmfixer 100000000 1",
         {"-lang", "en", "--pause-before-create-window", "--openid-authkey", "k1", "-swarmfixer", "100000000", "1"}},
        // The other switches are not the game's business.
        {request("", PL_FLAG_NO_DATA_PATCH | PL_FLAG_AUTO_START),
         " -swarmfixer 100000000 1",
         {"-swarmfixer", "100000000", "1"}},
        // Double quotes group, as in the Windows convention.
        {request(R"(-name "Big World" -path "C:\Games\" -x)"),
         R"(-name "Big World" -path "C:\Games\" -x -swarmfixer 100000000 1)",
         {"-name", "Big World", "-path", R"(C:\Games" -x -swarmfixer 100000000 1)"}},
        {request(R"(-name "Big World" -path "C:\Games\\" -x)"),
         R"(-name "Big World" -path "C:\Games\\" -x -swarmfixer 100000000 1)",
         {"-name", "Big World", "-path", R"(C:\Games\)", "-x", "-swarmfixer", "100000000", "1"}},
    };
    for (const auto& c : cases) {
        const std::string first = PL_GameLaunch_ArgumentText(c.request);
        EXPECT_EQ(first, c.text);
        EXPECT_EQ(PL_GameLaunch_Arguments(c.request), c.args) << c.text;
        // START twice: the base text is a copy, so the second launch gives the same text.
        EXPECT_EQ(PL_GameLaunch_ArgumentText(c.request), first);
    }

    PL_GameLaunchRequest otherDeployment = request("");
    otherDeployment.settings.handOver = {"-ourgame", "424242424", "7"};
    EXPECT_EQ(PL_GameLaunch_ArgumentText(otherDeployment), " -ourgame 424242424 7");
}

// The key comes from the command line: whatever it holds, it is the one argument after the option.
TEST(GameLaunchArguments, TheOpenIdKeyArrivesAsOneArgumentWhateverItHolds) {
    for (const std::string key : {"plain", "with blank", "tab\there", R"(with"quote)", R"(ends\)", R"(back\"slash)",
                                  R"(\\")", R"(" --pause-before-create-window ")", "\"", "x\\\\y"}) {
        const std::vector<std::string> args = PL_GameLaunch_Arguments(request("-a", 0, key));
        ASSERT_EQ(args.size(), 6u) << key;
        EXPECT_EQ(args[1], "--openid-authkey");
        EXPECT_EQ(args[2], key);
        EXPECT_EQ(args[3], "-swarmfixer");
        // The log's form shows the option, never the key.
        const std::string logged = PL_GameLaunch_ArgumentTextForLog(request("-a", 0, key));
        EXPECT_EQ(logged, "-a --openid-authkey *** -swarmfixer 100000000 1");
    }
}

TEST_F(GameLaunch, StartsTheGameInItsFolderWithExactlyTheseArguments) {
    TempDir logs{"swarmfix-launch-log"};
    PL_Log_OpenFile(logs.file("launch"));
    PL_GameLaunchRequest r = request(R"(-name "Big World")", PL_FLAG_CLIENT_PAUSE, "s3cret key");
    const PL_GameLaunchOutcome outcome = launch(r);
    ASSERT_EQ(outcome.result, PL_GameLaunchResult::Started);
    EXPECT_GT(outcome.game, 0);
    EXPECT_EQ(outcome.failure, "");
    const std::vector<std::string> expected = {
        "-name",     "Big World", "--pause-before-create-window", "--openid-authkey", "s3cret key", "-swarmfixer",
        "100000000", "1"};
    EXPECT_EQ(received(), expected);
    // START twice: the same arguments again.
    ASSERT_EQ(launch(r).result, PL_GameLaunchResult::Started);
    EXPECT_EQ(received(), expected);

    PL_Log_Close();
    const std::string log = readFile(logs.file("launch.stdout.log"));
    EXPECT_NE(log.find("Game started: " + game.file("bin/game")), std::string::npos) << log;
    EXPECT_NE(log.find("--openid-authkey ***"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(GameLaunch, AStartedGameGetsTheSecurityKeyOnTheClipboardAndStartsWhateverTheClipboardSays) {
    RecordingClipboard clipboard;
    PL_GameLaunchRequest r = request(" -swarmfixer");
    // Without a key the clipboard is left alone.
    ASSERT_EQ(launch(r, &clipboard).result, PL_GameLaunchResult::Started);
    EXPECT_EQ(clipboard.puts, 0);
    const std::vector<std::string> withoutKey = received();

    r.securityKey = "k3y-for-the-game";
    const std::time_t before = std::time(nullptr);
    PL_GameLaunchOutcome outcome = launch(r, &clipboard);
    ASSERT_EQ(outcome.result, PL_GameLaunchResult::Started);
    EXPECT_TRUE(outcome.keyHandedOver);
    EXPECT_EQ(clipboard.puts, 1);
    EXPECT_EQ(clipboard.format, "QXNV_VOLUME1");
    EXPECT_EQ(keyBlockMismatch(clipboard.bytes, "k3y-for-the-game", before), "");
    // The key travels only on the clipboard.
    EXPECT_EQ(received(), withoutKey);

    // A clipboard that cannot be opened: the game starts all the same, without the hand-over.
    clipboard.accept = false;
    outcome = launch(r, &clipboard);
    EXPECT_EQ(outcome.result, PL_GameLaunchResult::Started);
    EXPECT_FALSE(outcome.keyHandedOver);
    EXPECT_EQ(received(), withoutKey);
}

TEST_F(GameLaunch, FailuresSayWhatCouldNotBeStartedAndLeaveTheSecurityKeyOffTheClipboard) {
    game.write("bin/not-a-program", "plain text");
    const struct {
        std::string runPath;
        PL_GameLaunchResult result;
        int error;
        std::string failure;
    } cases[] = {
        {"", PL_GameLaunchResult::RunPathEmpty, 0, "RUN_PATH_EMPTY"},
        {game.file("bin/missing"), PL_GameLaunchResult::StartFailed, ENOENT,
         "ERROR_EXECUTE_PROCESS (code=2, msg='No such file or directory', runPath='" + game.file("bin/missing") + "')"},
        {game.file("bin/not-a-program"), PL_GameLaunchResult::StartFailed, EACCES,
         "ERROR_EXECUTE_PROCESS (code=13, msg='Permission denied', runPath='" + game.file("bin/not-a-program") + "')"},
    };
    for (const auto& c : cases) {
        PL_GameLaunchRequest r = request("", 0, "s3cret");
        r.runPath = c.runPath;
        r.securityKey = "k3y-for-the-game";
        // Any program may read a clipboard: a key put there for a game that never ran would be theirs.
        RecordingClipboard clipboard;
        const PL_GameLaunchOutcome outcome = PL_GameLaunch_Start(r, &clipboard);
        EXPECT_EQ(outcome.result, c.result) << c.runPath;
        EXPECT_EQ(outcome.error, c.error) << c.runPath;
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.game, 0);
        EXPECT_EQ(clipboard.puts, 0) << c.runPath;
        EXPECT_FALSE(outcome.keyHandedOver) << c.runPath;
    }
}

TEST_F(GameLaunch, TheWatchTellsOnceThatTheGameHasEnded) {
    game.write("bin/hold", "");
    PL_GameLaunchRequest r = request("");
    r.runPath = game.file("bin/game");
    const PL_GameLaunchOutcome outcome = PL_GameLaunch_Start(r, nullptr);
    ASSERT_EQ(outcome.result, PL_GameLaunchResult::Started);
    PL_GameWatch running;
    running.Watch(outcome.game);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(game.file("bin/argv.bin")); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(running.Ended());
    EXPECT_TRUE(running.Watching());
    fs::remove(game.file("bin/hold"));
    EXPECT_TRUE(waitUntil([&] { return running.Ended(); }));
    EXPECT_FALSE(running.Watching());
    EXPECT_FALSE(running.Ended());
}
