// The self-update as players meet it, in the console: two deployments of the same build (their archives
// differ, so their CRCs do), a release made by swarmfix-publish --patcher, served by nginx on loopback.
// The old patcher hands over to the new one, which replaces it and starts it again; a key in the
// deployment lets only signed patchers run. Every process signalled here is one this test started,
// directly or through the patchers it ran from its own scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "base/crc32.h"
#include "platform/executable.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "support/run_program.h"
#include "support/test_env.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kSignatureRefused = "The new patcher was not started: its signature could not be verified";

std::string binDir() { return fs::path(PL_Platform_ExecutablePath()).parent_path().string(); }

ProgramResult minisign(const std::vector<std::string>& args, const std::string& folder) {
    ProgramRun run;
    run.program = "/usr/bin/minisign";
    run.args = args;
    run.workingFolder = folder;
    return runProgram(run);
}

std::string lineOf(const std::string& publicKeyFile) {
    const std::string text = readFile(publicKeyFile);
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class SelfUpdateProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        fs::create_directories(game.file("run"));
        release.write("data.txt", "release 2");
        writeOldRelease();
        ASSERT_EQ(minisign({"-G", "-W", "-p", "tool.pub", "-s", "tool.key"}, keys.path()).exitCode, 0);
        ASSERT_EQ(minisign({"-G", "-W", "-p", "foreign.pub", "-s", "foreign.key"}, keys.path()).exitCode, 0);
    }
    void TearDown() override {
        // Whatever the chain of patchers left running in this test's folder ends with the test.
        for (const char* name : {"Patcher", "Patcher.new"}) PL_Process_EndCopiesOf(game.file(name), 1s);
    }

    // The game's file as the previous release left it. It has the new one's size, so it is dated an hour
    // earlier: written in the same clock tick as the release's, it would pass the CRC patcher's check of
    // size and time as unchanged, and nothing would be patched.
    void writeOldRelease() {
        game.write("data.txt", "release 1");
        fs::last_write_time(game.file("data.txt"), fs::last_write_time(release.file("data.txt")) - 1h);
    }

    // A deployment of this build: the URL settings (with the key, when given) and the English table in
    // the appended archive, and a version file that makes each deployment's bytes differ.
    // The program without its debugging sections: the same code, a twentieth of the bytes to pack, copy
    // and check (the replacement test keeps the whole file, for a longer copy to interrupt).
    std::string program() {
        if (!wholeProgram && !fs::exists(staging.file("swarmfix"))) {
            ProgramRun strip;
            strip.program = "/usr/bin/strip";
            strip.args = {"--strip-debug", "-o", staging.file("swarmfix"), binDir() + "/swarmfix"};
            EXPECT_EQ(runProgram(strip).exitCode, 0);
        }
        return wholeProgram ? binDir() + "/swarmfix" : staging.file("swarmfix");
    }
    void deploy(const std::string& output, const std::string& version, const std::string& key) {
        TempDir folder{"swarmfix-deployment"};
        folder.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                             nginx.Url("/patch.xml") + "\" languagePath=\"lang/en.xml\"" +
                                             (key.empty() ? "" : " updatePublicKey=\"" + key + "\"") + "/>");
        folder.write("lang/en.xml", readFile(sourceDir() + "/deploy/lang/en.xml"));
        folder.write("version.txt", version);
        ProgramRun run;
        run.program = "/bin/bash";
        run.args = {sourceDir() + "/tools/swarmfix-deploy", program(), folder.path(), output};
        const ProgramResult r = runProgram(run);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The old patcher in the game folder, the new one staged for publishing, both with the same key.
    void deployBoth(const std::string& key) {
        deploy(game.file("Patcher"), "1", key);
        deploy(staging.file("Patcher"), "2", key);
        oldBytes = readFile(game.file("Patcher"));
        newBytes = readFile(staging.file("Patcher"));
        ASSERT_NE(PL_Crc32(oldBytes.data(), oldBytes.size()), PL_Crc32(newBytes.data(), newBytes.size()));
    }
    void publish(std::vector<std::string> extra = {}) {
        ProgramRun run;
        run.program = binDir() + "/swarmfix-publish";
        run.args = {"--patcher", staging.file("Patcher")};
        run.args.insert(run.args.end(), extra.begin(), extra.end());
        run.args.insert(run.args.end(), {release.path(), www.path(), "v2", nginx.Url()});
        run.timeout = 60s;
        const ProgramResult r = runProgram(run);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    std::string served(const std::string& name) const { return www.file("v2/patcher/" + name); }

    ProgramResult console(const std::string& name = "Patcher") {
        ProgramRun run;
        run.program = game.file(name);
        run.args = {"--console"};
        run.setEnv = {{"XDG_RUNTIME_DIR", game.file("run")}, {"SWARMFIX_SELF_COPY_RETRY_MS", "10"}};
        run.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        run.timeout = 60s;
        return runProgram(run);
    }
    bool lockHeld() const {
        const int fd = ::open((game.file("run") + "/" + kPL_InstanceName + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
    // The replaced patcher ran with -s: it deleted the download, patched the game and ended.
    bool handOverCompleted() {
        return waitUntil(
            [&] {
                return !fs::exists(game.file("Patcher.new")) && readFile(game.file("data.txt")) == "release 2" &&
                       !lockHeld();
            },
            60s);
    }
    bool requestedObject() const {
        return nginx.ReadAccessLog().find("GET /v2/patcher/Patcher.lz HTTP") != std::string::npos;
    }
    void expectNoLeftovers() {
        for (const auto& entry : fs::directory_iterator(game.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
        }
    }

    TempDir game{"swarmfix-game"};
    TempDir www{"swarmfix-www"};
    TempDir release{"swarmfix-release"};
    TempDir staging{"swarmfix-staging"};
    TempDir keys{"swarmfix-keys"};
    PL_TestNginx nginx{www.path()};
    std::string oldBytes, newBytes;
    bool wholeProgram = false;
};

}  // namespace

TEST_F(SelfUpdateProcess, TheOldPatcherHandsOverAndTheReplacedOneDeletesTheDownloadAndPatches) {
    // Signed by swarmfix-publish with a key minisign made, and by minisign itself.
    for (const bool toolSigned : {false, true}) {
        SCOPED_TRACE(toolSigned ? "signed by minisign -S" : "signed by swarmfix-publish --sign");
        writeOldRelease();
        deployBoth(lineOf(keys.file("tool.pub")));
        // The second round publishes the same version again, which a served version only allows with --force.
        publish({"--force", "--sign", keys.file("tool.key")});
        // Our signature is minisign's: the tool accepts it for the bytes the patcher installs.
        ASSERT_EQ(minisign({"-V", "-p", keys.file("tool.pub"), "-m", staging.file("Patcher"), "-x",
                            served("Patcher.lz.minisig")},
                           keys.path())
                      .exitCode,
                  0);
        if (toolSigned) {
            fs::remove(served("Patcher.lz.minisig"));
            ASSERT_EQ(minisign({"-S", "-s", keys.file("tool.key"), "-m", staging.file("Patcher"), "-x",
                                served("Patcher.lz.minisig")},
                               keys.path())
                          .exitCode,
                      0);
        }
        // A program of the same name, started from another folder, must survive the hand-over.
        TempDir elsewhere;
        fs::copy_file(binDir() + "/process_probe", elsewhere.file("Patcher"));
        pid_t namesake = 0;
        ASSERT_EQ(PL_Process_Start(elsewhere.file("Patcher"), "sleep", &namesake), 0);

        const ProgramResult old = console();
        EXPECT_EQ(old.exitCode, 0) << old.out << old.err;
        EXPECT_NE(old.err.find("Starting the new patcher..."), std::string::npos) << old.err;
        EXPECT_NE(old.out.find("Handed over to the new patcher, which carries on the patch."), std::string::npos)
            << old.out;
        EXPECT_EQ(old.out.find("up to date"), std::string::npos) << old.out;

        ASSERT_TRUE(handOverCompleted());
        EXPECT_EQ(readFile(game.file("Patcher")), newBytes);
        EXPECT_TRUE((fs::status(game.file("Patcher")).permissions() & fs::perms::owner_exec) != fs::perms::none);
        const std::string log = readFile(game.file("temp/Patcher.stdout.log"));
        EXPECT_NE(log.find("started: " + game.file("Patcher") + " -s --console"), std::string::npos) << log;
        expectNoLeftovers();

        int status = 0;
        EXPECT_EQ(::waitpid(namesake, &status, WNOHANG), 0);  // still running
        ::kill(namesake, SIGKILL);
        ::waitpid(namesake, &status, 0);

        // Now current: the next start downloads nothing and patches as usual.
        const std::string before = nginx.ReadAccessLog();
        const ProgramResult current = console();
        EXPECT_EQ(current.exitCode, 0) << current.err;
        EXPECT_NE(current.out.find("The game files are up to date."), std::string::npos) << current.out;
        EXPECT_EQ(nginx.ReadAccessLog().substr(before.size()).find("/v2/patcher/"), std::string::npos);
    }
}

TEST_F(SelfUpdateProcess, AFileAlreadyAtTheNewPatchersPathIsStartedWithoutADownload) {
    deployBoth("");
    publish();
    fs::copy_file(staging.file("Patcher"), game.file("Patcher.new"));
    const ProgramResult old = console();
    EXPECT_EQ(old.exitCode, 0) << old.err;
    ASSERT_TRUE(handOverCompleted());
    EXPECT_EQ(readFile(game.file("Patcher")), newBytes);
    EXPECT_FALSE(requestedObject());
}

TEST_F(SelfUpdateProcess, WithAKeyAnUnsignedPatcherStartsNothingAndThePatchGoesOn) {
    deployBoth(lineOf(keys.file("tool.pub")));
    publish({"--sign", keys.file("tool.key")});
    const std::string signature = served("Patcher.lz.minisig");
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* why;
    } cases[] = {
        {"no signature", [&] { fs::remove(signature); }, "no signature could be downloaded"},
        {"another key's signature",
         [&] {
             minisign({"-S", "-s", keys.file("foreign.key"), "-m", staging.file("Patcher"), "-x", signature},
                      keys.path());
         },
         "made with another key"},
        {"the key's signature of another file",
         [&] {
             minisign({"-S", "-s", keys.file("tool.key"), "-m", game.file("Patcher"), "-x", signature}, keys.path());
         },
         "does not match the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeOldRelease();
        fs::remove(signature);
        c.arrange();
        const ProgramResult r = console();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(kSignatureRefused), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
        EXPECT_EQ(readFile(game.file("Patcher")), oldBytes);
        EXPECT_FALSE(fs::exists(game.file("Patcher.new")));
        EXPECT_EQ(readFile(game.file("data.txt")), "release 2");
        expectNoLeftovers();
    }
}

TEST_F(SelfUpdateProcess, ANewPatcherStartedByHandReplacesTheCurrentOneWhichPatches) {
    deployBoth(lineOf(keys.file("tool.pub")));
    publish({"--sign", keys.file("tool.key")});
    fs::copy_file(staging.file("Patcher"), game.file("Patcher.new"));
    const ProgramResult r = console("Patcher.new");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Handed over to the new patcher"), std::string::npos) << r.out;
    ASSERT_TRUE(handOverCompleted());
    EXPECT_EQ(readFile(game.file("Patcher")), newBytes);
    expectNoLeftovers();
}

TEST_F(SelfUpdateProcess, ANewPatcherThatCannotReplaceTheCurrentOneSaysSoAndEnds) {
    deployBoth("");
    publish();
    // Started by hand from where it was downloaded; a folder stands where the current patcher goes.
    fs::copy_file(staging.file("Patcher"), game.file("Patcher.new"));
    fs::remove(game.file("Patcher"));
    fs::create_directories(game.file("Patcher/inside"));
    const ProgramResult r = console("Patcher.new");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::size_t change = r.err.find("The patcher could not be replaced.");
    const std::size_t unknown = r.err.find("An unknown error occurred while changing to the new patcher.");
    ASSERT_NE(change, std::string::npos) << r.err;
    ASSERT_NE(unknown, std::string::npos) << r.err;
    EXPECT_LT(change, unknown);
    EXPECT_EQ(readFile(game.file("data.txt")), "release 1");  // nothing was patched
    EXPECT_TRUE(fs::is_directory(game.file("Patcher/inside")));
    expectNoLeftovers();
}

TEST_F(SelfUpdateProcess, AReplacementKilledAtAnyMomentLeavesACurrentPatcherThatStarts) {
    wholeProgram = true;
    deployBoth("");
    fs::copy_file(staging.file("Patcher"), game.file("Patcher.new"));
    fs::create_directories(game.file("temp"));
    // The replacement is started directly, so the patcher it starts sees this process's environment:
    // this test's lock folder, and no display (it then ends at once).
    ::setenv("XDG_RUNTIME_DIR", game.file("run").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const int delayMs : {1, 5, 15, 30, 60, 120}) {
        SCOPED_TRACE(delayMs);
        pid_t pid = 0;
        ASSERT_EQ(PL_Process_StartWithArguments(game.file("Patcher.new"), {"-u", game.file("Patcher")}, &pid), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A replacement that got through started the replaced patcher (it ends by itself without a display).
        ASSERT_TRUE(waitUntil([&] { return !lockHeld(); }));
        const std::string current = readFile(game.file("Patcher"));
        EXPECT_TRUE(current == oldBytes || current == newBytes) << current.size();
        fs::remove(game.file("temp/version.txt"));
        ProgramRun version;
        version.program = game.file("Patcher");
        version.args = {"-v"};
        version.setEnv = {{"XDG_RUNTIME_DIR", game.file("run")}};
        EXPECT_EQ(runProgram(version).exitCode, 0);
        EXPECT_EQ(readFile(game.file("temp/version.txt")), "r1\n");
        // Removed first: a patcher the replacement started may still be running from the file.
        fs::remove(game.file("Patcher"));
        game.write("Patcher", oldBytes);
        fs::permissions(game.file("Patcher"), fs::perms::owner_all);
    }
    // Copies a killed run left beside the patcher are cleared by the next replacement.
    ProgramRun update;
    update.program = game.file("Patcher.new");
    update.args = {"-u", game.file("Patcher")};
    update.setEnv = {{"XDG_RUNTIME_DIR", game.file("run")}};
    update.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    EXPECT_EQ(runProgram(update).exitCode, 0);
    EXPECT_EQ(readFile(game.file("Patcher")), newBytes);
    ASSERT_TRUE(waitUntil([&] { return !lockHeld(); }));
    expectNoLeftovers();
}
