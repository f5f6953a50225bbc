// The program as a user starts it: build/bin/swarmfix copied into a scratch game folder, started
// without a display, with its own instance-lock folder.
#include <gtest/gtest.h>
#include <sys/file.h>

#include "platform/executable.h"
#include "platform/instance.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The file names are relative and match what deploy() writes into the game folder. The remote
// address is on loopback, so no run reaches beyond this machine.
const char* kUrlSettings =
    R"(<swarmfix localConfigPath="patch.xml" remoteConfigPath="http://127.0.0.1:9/patch.xml" languagePath="lang.xml"/>)";
const char* kLanguage = R"(<torrent_locale><string key="NOTICE">Error</string></torrent_locale>)";

// Gives each test its own game folder with a copy of the program in it. The lock folder lies
// inside that folder too, so a patcher running elsewhere with its own lock folder cannot make a
// start here look like a second instance.
class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime());
        install("swarmfix");
    }
    std::string runtime() const { return game.file("run"); }
    std::string install(const std::string& name) {
        const std::string path = game.file(name);
        // The program is taken from the folder of the test executable, so both must be built into
        // the same place.
        fs::copy_file(fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix", path,
                      fs::copy_options::overwrite_existing);
        return path;
    }
    ProgramResult start(std::vector<std::string> args, const std::string& name = "swarmfix",
                        std::map<std::string, std::string> env = {}) {
        // Set after the caller's values, so that a test cannot replace the lock folder by
        // accident.
        env["XDG_RUNTIME_DIR"] = runtime();
        ProgramRun run;
        run.program = game.file(name);
        run.args = std::move(args);
        run.setEnv = std::move(env);
        run.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        return runProgram(run);
    }
    void deploy() {
        game.write("Swarmfix.url.xml", kUrlSettings);
        game.write("lang.xml", kLanguage);
    }
    // Whether some process holds the instance lock of this test's runtime folder.
    bool lockHeld() const {
        // Tries the lock without waiting: a refusal means that somebody holds it. The file is
        // created if need be, so a missing one reads as free, and closing the descriptor gives
        // back a lock taken by the probe. A copy that has not started yet also reads as free, so
        // tests wait for its log line before they wait for the lock.
        const int fd = ::open((runtime() + "/" + kPL_InstanceName + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
    TempDir game;
};

}  // namespace

TEST_F(StartupProcess, VersionModeWritesTheVersionFileWhenTempExists) {
    ProgramResult r = start({"-v"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(fs::exists(game.file("temp")));  // nothing written, nothing created

    fs::create_directory(game.file("temp"));
    r = start({"-v"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(game.file("temp/version.txt")), "r1\n");
    EXPECT_EQ(r.err, "");

    // Version mode wins over self-copy.
    fs::remove(game.file("temp/version.txt"));
    // Given both switches, the program must write the version and leave the copy undone.
    r = start({"-u", game.file("copy-target"), "-v"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(game.file("temp/version.txt")), "r1\n");
    EXPECT_FALSE(fs::exists(game.file("copy-target")));
}

TEST_F(StartupProcess, CommandLineErrorsShowTheUsage) {
    // An unknown short switch, a switch without its value and an unknown long switch. The absent
    // temp folder shows that each run ended before any log was set up.
    for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"-p"}, {"--bogus"}}) {
        const ProgramResult r = start(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("Usage: "), std::string::npos) << args[0];
        EXPECT_FALSE(fs::exists(game.file("temp"))) << args[0];
    }
}

TEST_F(StartupProcess, HelpShowsTheUsageAndEnds) {
    // Asked for, the usage goes to standard output with exit code 0; after a mistake it goes to
    // the error output with 1.
    const ProgramResult r = start({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Usage: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--console"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 another patcher runs"), std::string::npos) << r.out;
    // Every option says what it does, the self-update's two included.
    EXPECT_EQ(r.out.find("no comment"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("copy this program over it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("started by -u"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--verify"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(game.file("temp")));
}

TEST_F(StartupProcess, TheForwardedKeyNeverReachesTheLog) {
    deploy();
    // The key can arrive as an argument of its own or joined with an equals sign, and each form
    // has to be masked separately.
    for (std::vector<std::string> args : {std::vector<std::string>{"-param", "s3cret-key"}, {"--param=s3cret-key"}}) {
        const ProgramResult r = start(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];  // no display
        const std::string log = readFile(game.file("temp/swarmfix.stdout.log"));
        EXPECT_NE(log.find("started: "), std::string::npos) << log;
        // Two arguments are logged as "param ***", the joined form as "param=***".
        EXPECT_NE(log.find("param" + std::string(args.size() == 2 ? " " : "=") + "***"), std::string::npos) << log;
        // Looks through every file in the folder for the first part of the key alone, so a key
        // that was cut short is found as well.
        for (const auto& e : fs::directory_iterator(game.file("temp"))) {
            EXPECT_EQ(readFile(e.path()).find("s3cret"), std::string::npos) << e.path();
        }
        EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos);
        // The next round must read a log written by its own run.
        fs::remove_all(game.file("temp"));
    }
}

TEST_F(StartupProcess, NullIsAcceptedAndChangesNothing) {
    deploy();
    // No argument at all, the bare word, and two forms with dashes. All end with exit code 1 for
    // want of a display, so only the messages can show that the arguments were accepted.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"NULL"}, {"-ULL", "--NULL"}}) {
        const ProgramResult r = start(args);
        // Start-up runs through; without a display the window cannot open.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Unknown"), std::string::npos) << r.err;
    }
}

TEST_F(StartupProcess, ADisplayThatCannotBeOpenedCountsAsNone) {
    deploy();
    // A display number nobody serves: the toolkit cannot start, and the program goes on as without one.
    const ProgramResult r = start({}, "swarmfix", {{"DISPLAY", ":31987"}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

TEST_F(StartupProcess, ASecondInstanceEndsSilently) {
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    // The test process itself plays the first instance. It needs the same lock folder as the
    // program it starts, hence the variable set above, and keeps the lock until that program has
    // ended.
    ASSERT_EQ(PL_Instance_Acquire(), PL_InstanceResult::Acquired);
    // With the settings in place, a missing file cannot be what ends the run.
    deploy();
    const ProgramResult r = start({});
    PL_Instance_Release();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(game.file("temp")));  // it stopped before preparing anything
}

TEST_F(StartupProcess, SettingsFailuresEndStartUpWithTheLoadersLines) {
    // Each step mends the previous failure and so gets one stage further: no settings file, a
    // broken one, a good one without its language file, then a broken language file.
    ProgramResult r = start({});
    EXPECT_EQ(r.exitCode, 1);
    // Searching backwards from position 0 can only match at the very start, so this checks a
    // prefix.
    EXPECT_EQ(r.err.rfind("Kavo-Patcher: URL setting file not found (looked for 'Swarmfix.url.xml' in the folder '", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(game.path()), std::string::npos) << r.err;

    game.write("Swarmfix.url.xml", "<swarmfix localConfigPath='a'");
    r = start({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Kavo-Patcher: Error while parsing XML (Swarmfix.url.xml)\n");

    game.write("Swarmfix.url.xml", kUrlSettings);
    r = start({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot find language file"), std::string::npos) << r.err;

    game.write("lang.xml", "<torrent_locale><string key='a'>x</torrent_locale>");
    r = start({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error while parsing XML\n"), std::string::npos) << r.err;
}

TEST_F(StartupProcess, LogFilesAreNamedAfterTheExecutable) {
    deploy();
    start({});
    EXPECT_TRUE(fs::exists(game.file("temp/swarmfix.stdout.log")));  // no dot: the whole name
    EXPECT_TRUE(fs::exists(game.file("temp/swarmfix.stderr.log")));
    EXPECT_NE(readFile(game.file("temp/swarmfix.stdout.log")).find("started"), std::string::npos);

    // With a dot in the name, the logs take the part before it: Patcher.bin writes
    // Patcher.stdout.log.
    install("Patcher.bin");
    start({}, "Patcher.bin");
    EXPECT_TRUE(fs::exists(game.file("temp/Patcher.stdout.log")));
    EXPECT_TRUE(fs::exists(game.file("temp/Patcher.stderr.log")));
}

TEST_F(StartupProcess, SelfCopyReplacesTheTargetAndStartsItWithThePrefix) {
    const std::string name = "copy-target-" + std::to_string(::getpid());
    const std::string target = game.write("copies/" + name, "old patcher");
    // The space in the folder name makes the prefix need quotes, which the log line below has to
    // show.
    const std::string prefix = game.path() + "/settings dir/";
    // This returns when the copying run ends. The copy it started is a process of its own, so its
    // log and its end have to be waited for.
    const ProgramResult r = start({"-u", target, "-p", prefix});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readFile(target), readFile(game.file("swarmfix")));
    EXPECT_TRUE(fs::status(target).permissions() == fs::status(game.file("swarmfix")).permissions());

    // The copy runs in its own folder: its log shows how it was started.
    const std::string log = game.file("copies/temp/" + name + ".stdout.log");
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find("started") != std::string::npos; })) << r.err;
    EXPECT_NE(readFile(log).find("started: " + target + " -s -p \"" + prefix + "\""), std::string::npos)
        << readFile(log);
    ASSERT_TRUE(waitUntil([&] { return !lockHeld(); }));  // and it has ended
    // Anything besides the target and its log folder would be a working copy left behind by the
    // replacement.
    for (const auto& e : fs::directory_iterator(game.file("copies"))) {
        EXPECT_TRUE(e.path().filename() == name || e.path().filename() == "temp") << e.path();
    }
}

// Without a prefix only the spawned switch goes on, with what the copy must carry on doing: patch in
// the console, check the game files.
TEST_F(StartupProcess, SelfCopyWithoutPrefixPassesTheSpawnedSwitchAndWhatTheRunWasAsked) {
    // The line end belongs to the expected text: it proves that nothing follows the switches. For
    // the first case, " -s --verify" would not match " -s\n".
    const struct {
        std::vector<std::string> given;
        std::string logged;
    } cases[] = {
        {{}, " -s\n"},
        {{"--verify"}, " -s --verify\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // The counter gives each case its own target and thereby its own log, so the second case
        // cannot be satisfied by the first one's line.
        const std::string name = "plain-target-" + std::to_string(n++) + "-" + std::to_string(::getpid());
        const std::string target = game.write("copies/" + name, "old");
        std::vector<std::string> args{"-u", target};
        args.insert(args.end(), c.given.begin(), c.given.end());
        EXPECT_EQ(start(args).exitCode, 0);
        const std::string log = game.file("copies/temp/" + name + ".stdout.log");
        ASSERT_TRUE(waitUntil([&] { return readFile(log).find("started") != std::string::npos; }));
        EXPECT_NE(readFile(log).find("started: " + target + c.logged), std::string::npos) << readFile(log);
        ASSERT_TRUE(waitUntil([&] { return !lockHeld(); }));
    }
}

TEST_F(StartupProcess, SelfCopyPassesAnyPrefixAsOneArgument) {
    // A trailing backslash once swallowed the closing quote; a quote once split the prefix into
    // more arguments (here a switch the copy would have obeyed).
    struct Case {
        std::string prefix;
        std::string logged;  // how the copy's log shows the command line it was started with
    };
    // The first prefix has no space and is logged bare; the second has spaces and is logged in
    // quotes, its inner quotes unchanged. The line end stands in an ordinary literal because a raw
    // one would keep the backslash and the n as two characters.
    const Case cases[] = {
        {R"(sub\)", R"( -s -p sub\)"
                    "\n"},
        {R"(x" -n "y)", R"( -s -p "x" -n "y")"
                        "\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // One folder per case, so the search below can find only this case's log.
        const std::string folder = "copies" + std::to_string(n++);
        const std::string target = game.write(folder + "/target-" + std::to_string(::getpid()), "old");
        EXPECT_EQ(start({"-u", target, "-p", c.prefix}, "swarmfix", {{"SWARMFIX_SELF_COPY_RETRY_MS", "2"}}).exitCode,
                  0);
        std::string log;
        // Searches for the log instead of building its name. Until the copy has made its temp
        // folder the text stays empty and the wait goes on; afterwards it holds what the last look
        // read.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& e : fs::directory_iterator(game.file(folder))) {
                if (e.path().filename() != "temp") continue;
                for (const auto& f : fs::directory_iterator(e.path())) {
                    if (f.path().filename().string().find("stdout") != std::string::npos) log = readFile(f.path());
                }
            }
            return log.find("started") != std::string::npos;
        }));
        EXPECT_NE(log.find("started: " + target + c.logged), std::string::npos) << log;
        ASSERT_TRUE(waitUntil([&] { return !lockHeld(); }));
    }
}

TEST_F(StartupProcess, SelfCopyGivesUpAfterAHundredAttemptsAndStartsNothing) {
    // A folder stands where the target should be: it can never be replaced.
    const std::string target = game.file("locked-" + std::to_string(::getpid()));
    // The folder has something in it, so it can be neither overwritten by a file nor removed as an
    // empty folder.
    fs::create_directories(target + "/inside");
    // The variable sets the wait between attempts in milliseconds, which keeps a hundred failures
    // short.
    const ProgramResult r = start({"-u", target}, "swarmfix", {{"SWARMFIX_SELF_COPY_RETRY_MS", "2"}});
    EXPECT_EQ(r.exitCode, 0);
    // A hundred attempts have 99 waits between them; at 2 ms each that is at least 198 ms.
    EXPECT_GE(r.elapsed.count(), 99 * 2);  // every attempt was made, with its wait between
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    for (const auto& e : fs::directory_iterator(game.path())) {
        EXPECT_EQ(e.path().filename().string().find(".swarmfix-"), std::string::npos) << e.path();  // no leftovers
    }
    // The target lies directly in the game folder, so a program started from there would have made
    // its temp folder here.
    EXPECT_FALSE(fs::exists(game.file("temp")));
}
