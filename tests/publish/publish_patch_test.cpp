// Publisher and patcher together, as a first-time publisher runs them: swarmfix-publish writes releases into
// a folder that nginx serves below a path (the README's "location ... alias"), and swarmfix --console
// brings a player's copy made with cp -a up to date, through what changes between releases: files that
// go, a file that becomes a folder and a folder that becomes a file, a link to a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/executable.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;

namespace {

std::string BinDir() { return fs::path(PL_Platform_ExecutablePath()).parent_path().string(); }

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder = "") {
    ProgramRun run;
    run.program = program;
    run.args = args;
    run.workingFolder = folder;
    run.timeout = std::chrono::milliseconds(60000);
    return runProgram(run);
}

class PublishThenPatch : public ::testing::Test {
protected:
    void SetUp() override {
        PL_TestNginxOptions options;
        // What the README shows for a base URL with a path.
        options.extraServerDirectives = "    location /game/ {\n      alias " + www.path() + "/;\n    }\n";
        nginx = std::make_unique<PL_TestNginx>(empty.path(), options);
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
    }

    void Publish(const std::string& version) {
        const ProgramResult r =
            RunProgram(BinDir() + "/swarmfix-publish", {release.path(), www.path(), version, nginx->Url("/game")});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        published += r.out;
    }

    // The player's copy of the release as it is now, with a deployed patcher beside it.
    void CopyToPlayer() {
        ASSERT_EQ(RunProgram("/bin/cp", {"-a", release.path() + "/.", player.path()}).exitCode, 0);
        fs::copy_file(BinDir() + "/swarmfix", player.file("swarmfix"));
        fs::copy_file(fs::path(sourceDir()) / "deploy/lang/en.xml", player.file("lang.xml"));
        player.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                             nginx->Url("/game/patch.xml") + "\" languagePath=\"lang.xml\"/>");
        fs::create_directories(player.file("run"));
    }

    ProgramResult Patch() {
        ProgramRun run;
        run.program = player.file("swarmfix");
        run.args = {"--console"};
        run.setEnv = {{"XDG_RUNTIME_DIR", player.file("run")}};
        run.unsetEnv = {"DISPLAY"};
        run.timeout = std::chrono::milliseconds(60000);
        return runProgram(run);
    }

    int ObjectRequests() const {
        const std::string log = nginx->ReadAccessLog();
        int count = 0;
        for (std::size_t at = log.find(".lz HTTP"); at != std::string::npos; at = log.find(".lz HTTP", at + 1)) ++count;
        return count;
    }

    TempDir release{"swarmfix-release"}, www{"swarmfix-www"}, empty{"swarmfix-root"}, player{"swarmfix-player"};
    std::unique_ptr<PL_TestNginx> nginx;
    std::string published;
};

}  // namespace

TEST_F(PublishThenPatch, RemovedFilesGoAndFilesAndFoldersTradePlaces) {
    release.write("readme.txt", "version 1\n");
    release.write("data", "a file in version 1\n");
    release.write("docs/manual.txt", "a folder in version 1\n");
    release.write("old/maps/north.txt", "leaves in version 2\n");
    release.write("bin/game", "#!/bin/sh\n");
    fs::create_symlink("readme.txt", release.file("alias.txt"));
    Publish("v1");
    CopyToPlayer();
    ProgramResult r = Patch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ObjectRequests(), 0) << "a copy made with cp -a is current, link and all";

    fs::remove(release.file("data"));
    fs::remove_all(release.file("old"));
    fs::remove_all(release.file("docs"));
    release.write("data/x.txt", "the folder of version 2\n");
    release.write("docs", "a file in version 2\n");
    release.write("readme.txt", "version 2 is longer\n");
    release.write("new.txt", "added\n");
    Publish("v2");
    EXPECT_NE(published.find("<delete_info> entries"), std::string::npos) << published;

    r = Patch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(player.file("old"))) << "the folder that left goes with its file";
    for (const char* name : {"data/x.txt", "docs", "readme.txt", "new.txt", "bin/game"}) {
        EXPECT_EQ(readFile(player.file(name)), readFile(release.file(name))) << name;
    }
    EXPECT_FALSE(fs::is_symlink(player.file("alias.txt"))) << "a changed link's file replaces the link";
    EXPECT_EQ(readFile(player.file("alias.txt")), "version 2 is longer\n");

    // Installed cleanly: the next start finds everything current and deletes nothing listed.
    const int requests = ObjectRequests();
    r = Patch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ObjectRequests(), requests) << r.out;
    EXPECT_EQ(readFile(player.file("data/x.txt")), "the folder of version 2\n");
}

// Names that mean something in a URL or a shell, non-ASCII names, an empty file and a file that is
// itself named ".lz" travel through the server like any other.
TEST_F(PublishThenPatch, NamesThatMeanSomethingInAUrlArriveAsThemselves) {
    const std::vector<std::string> names = {
        "50%.txt",   "a#b.txt",   "what?.txt", "plus+sign", "semi;colon", "[x]&y=z", "caf\xc3\xa9/na\xc3\xafve.txt",
        "empty.bin", "bundle.lz", "%41.txt",   "A.txt",     "-dash",      "~tilde",  "'quote'",
        "at@sign",
    };
    for (const auto& name : names) {
        release.write(name, name == "empty.bin" ? std::string() : "the bytes of " + name + "\n");
    }
    Publish("v1");
    CopyToPlayer();
    for (const auto& name : names) {
        fs::remove(player.file(name));
    }
    const ProgramResult r = Patch();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
    for (const auto& name : names) {
        EXPECT_EQ(readFile(player.file(name)), readFile(release.file(name))) << name;
    }
}
