// What the torrent patcher leaves on disk: fast-resume data that is believed only while the files are as it
// left them, game files that are wholly old or wholly new whenever the run is killed, one resume file per
// torrent, links that work, and the program's own files left alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "patch/torrent/served_torrent.h"
#include "platform/executable.h"
#include "platform/file_links.h"
#include "support/run_program.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

std::string bencoded(const lt::entry& e) {
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), e);
    return bytes;
}

// Edits the library's part of a resume file; with resign the file's digest is made to fit again, as if
// whoever edited it knew how.
void editResume(const std::string& path, const std::function<void(lt::entry&)>& edit, bool resign) {
    lt::entry whole(lt::bdecode(readFile(path)));
    lt::entry own = whole["swarmfix"];
    whole.dict().erase("swarmfix");
    edit(whole);
    if (resign) {
        const std::string resume = bencoded(whole), files = bencoded(own["files"]);
        lt::hasher256 hasher;
        hasher.update(resume.data(), static_cast<int>(resume.size()));
        hasher.update(files.data(), static_cast<int>(files.size()));
        own["sha256"] = hasher.final().to_string();
    }
    whole["swarmfix"] = own;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bencoded(whole);
}

void setTimeBack(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct SwarmfixerFiles : SwarmfixerServed {
    // Runs the item with a fresh patcher and context; false also when it had to be stopped by the guard.
    bool runAgain(std::uint64_t* downloaded = nullptr, std::vector<PL_PatchProgress>* posts = nullptr) {
        StoppedAfter guard(context.config, std::chrono::seconds(20));
        PL_MessageList lines;
        PL_Swarmfixer patcher(guard, options());
        const bool ok = run(patcher, lines);
        if (downloaded) *downloaded = patcher.PayloadDownloaded();
        if (posts) *posts = guard.posts;
        EXPECT_FALSE(guard.Stopped()) << "the run did not end by itself";
        EXPECT_TRUE(ok) << lines.GetText();
        return ok && !guard.Stopped();
    }
    // A run stopped after its check found the first half of the file there (the rest is zeros, as a
    // download that ended early leaves it); no web seed joins.
    void runPartly() {
        std::string half = gameData.substr(0, gameData.size() / 2);
        half.resize(gameData.size(), '\0');
        player.write("game/world.bin", half);
        StoppedAfter stopping(context.config, std::chrono::seconds(1));
        stopping.config.webSeedEnable = false;
        PL_MessageList lines;
        PL_Swarmfixer patcher(stopping, options());
        ASSERT_TRUE(run(patcher, lines)) << lines.GetText();
    }
};

}  // namespace

// Fast-resume data vouches for files as an earlier run left them; whatever changed since, the next run
// must not call wrong bytes up to date, nor hang, nor take anything from the resume file but the pieces.
TEST_F(SwarmfixerFiles, ResumeDataIsBelievedOnlyForFilesAsItLeftThem) {
    gameData = randomBytes(4 * 1024 * 1024, 11);
    publishSingle();
    PL_TestHttpServer forgedSeed([](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Status(500, "no"); });
    const struct Case {
        const char* name;
        bool completeFirst;  // else the first run is stopped a tenth in
        std::function<void(SwarmfixerFiles&)> tamper;
    } cases[] = {
        {"a finished file rewritten in place, same size, older time", true,
         [](SwarmfixerFiles& t) {
             t.www.write("scratch", randomBytes(t.gameData.size(), 12));
             fs::copy_file(t.www.file("scratch"), t.game("world.bin"), fs::copy_options::overwrite_existing);
             setTimeBack(t.game("world.bin"), 86400);
         }},
        {"a resume file of a half-done download, edited to claim every piece", false,
         [](SwarmfixerFiles& t) {
             editResume(
                 t.resumeFiles().at(0),
                 [](lt::entry& e) { e["pieces"] = std::string(e["pieces"].string().size(), '\1'); }, false);
         }},
        {"a resume file of a half-done download with priority 0, seed mode and a web seed of its own, signed to fit",
         false,
         [&forgedSeed](SwarmfixerFiles& t) {
             editResume(
                 t.resumeFiles().at(0),
                 [&forgedSeed](lt::entry& e) {
                     e["file_priority"] = lt::entry::list_type{lt::entry(0)};
                     e["seed_mode"] = 1;
                     e["url-list"] = lt::entry::list_type{lt::entry(forgedSeed.Url("/"))};
                 },
                 true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(player.file("game"));
        fs::remove_all(player.file("temp"));
        fs::create_directories(player.file("game"));
        if (c.completeFirst) {
            ASSERT_TRUE(runAgain());
        } else {
            runPartly();
        }
        ASSERT_EQ(resumeFiles().size(), 1u);
        c.tamper(*this);
        ASSERT_TRUE(runAgain());
        EXPECT_TRUE(readFile(game("world.bin")) == gameData);
    }
    EXPECT_TRUE(forgedSeed.Requests().empty());
}

// Two items whose ".torrent" URLs end in the same name (a publisher always writes game.torrent) keep
// one resume file each: a later start checks neither again.
TEST_F(SwarmfixerFiles, TwoTorrentsOfTheSameNameKeepTheirOwnResumeData) {
    std::vector<PL_PatchItem> items;
    for (const char* release : {"a", "b"}) {
        const std::string file =
            www.write(std::string("seed/") + release + ".bin", randomBytes(300 * 1024, release[0]));
        www.write(std::string("t/") + release + "/game.torrent", makeTorrent(file));
        PL_PatchItem one;
        one.torrentUrl = nginx->Url(std::string("/t/") + release + "/game.torrent");
        one.webSeedUrls = {nginx->Url("/seed/")};
        one.webSeedTriggerTime = 0;
        items.push_back(one);
    }
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        FakePatcherContext again;
        again.config = context.config;
        again.progress.stepCount = 2;
        PL_MessageList lines;
        PL_Swarmfixer patcher(again, options());
        ASSERT_TRUE(patcher.Setup(lines) && patcher.Run(items, lines)) << lines.GetText();
        if (start == 1) {
            EXPECT_EQ(patcher.PayloadDownloaded(), 0u);
            for (const PL_PatchProgress& p : again.posts) EXPECT_NE(p.subText, "TORRENT_STATE_CHECKING");
        }
    }
    EXPECT_EQ(resumeFiles().size(), 2u);
    EXPECT_EQ(readFile(game("a.bin")), readFile(www.file("seed/a.bin")));
    EXPECT_EQ(readFile(game("b.bin")), readFile(www.file("seed/b.bin")));
}

// An update that changes a few pieces of a large file downloads those pieces, not the file: the new file
// is built from a copy of the old one, whose unchanged pieces the check finds.
TEST_F(SwarmfixerFiles, AnUpdateDownloadsOnlyTheChangedPiecesAndReplacesTheFileWhole) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string old = randomBytes(64 * kPiece, 21);
    gameData = old;
    for (const std::size_t piece : {3u, 40u}) {
        const std::string fresh = randomBytes(kPiece, static_cast<unsigned>(piece));
        gameData.replace(piece * kPiece, kPiece, fresh);
    }
    gameData += randomBytes(1000, 22);  // and it grows
    TorrentSource source;
    source.pieceSize = static_cast<int>(kPiece);
    for (const bool hybrid : {false, true}) {
        SCOPED_TRACE(hybrid ? "hybrid v1 and v2" : "v1");
        source.v2 = hybrid;
        publishSingle("world.bin", source);
        fs::remove_all(player.file("temp"));
        const std::string path = game("world.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        std::uint64_t downloaded = 0;
        ASSERT_TRUE(runAgain(&downloaded));
        EXPECT_TRUE(readFile(path) == gameData);
        EXPECT_LE(downloaded, 4 * kPiece);
        // Replaced, not written into: the old file's inode is not the new one's.
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_FALSE(fs::exists(path + ".swarmfix-part"));
    }
}

// A run killed at any moment leaves each file the old release's or the new one's, never a mix; the next
// run finishes the update from what the killed ones left.
TEST_F(SwarmfixerFiles, AKilledUpdateLeavesEachFileWhollyOldOrWhollyNew) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::map<std::string, std::string> oldRelease = {{"big.bin", randomBytes(64 * kPiece, 31)},
                                                           {"small.bin", randomBytes(3 * kPiece, 32)}};
    std::map<std::string, std::string> newRelease = oldRelease;
    for (std::size_t piece = 0; piece < 64; piece += 8)
        newRelease["big.bin"].replace(piece * kPiece, 6 * kPiece, randomBytes(6 * kPiece, 33));
    newRelease["small.bin"] = randomBytes(3 * kPiece + 7, 34);
    for (const auto& [name, bytes] : newRelease) www.write("seed/Game/" + name, bytes);
    TorrentSource source;
    source.pieceSize = static_cast<int>(kPiece);
    www.write("t/game.torrent", makeTorrent(www.file("seed/Game"), source));
    for (const auto& [name, bytes] : oldRelease) player.write("game/" + name, bytes);
    // Slow enough to be killed in the middle: 3 MiB to fetch, throttled.
    PL_TestNginxOptions throttled;
    throttled.extraHttpDirectives = "limit_rate 256k;";
    PL_TestNginx slow(www.path(), throttled);
    ASSERT_TRUE(slow.Running()) << slow.Error();

    ProgramRun helper;
    helper.program = (fs::path(PL_Platform_ExecutablePath()).parent_path() / "torrent-patch-helper").string();
    helper.args = {slow.Url("/t/game.torrent"), slow.Url("/seed/"), player.file("game"), player.file("temp")};
    for (const int killAfterMs : {700, 1400, 2100, 2800}) {
        SCOPED_TRACE(killAfterMs);
        ProgramRun killed = helper;
        std::thread killer;
        killed.onStarted = [&killer, killAfterMs](pid_t pid) {
            killer = std::thread([pid, killAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
                ::kill(pid, SIGKILL);
            });
        };
        runProgram(killed);
        killer.join();
        for (const auto& [name, bytes] : newRelease) {
            const std::string now = readFile(game(name));
            EXPECT_TRUE(now == oldRelease.at(name) || now == bytes) << name << " is a mix of two releases";
        }
    }
    const ProgramResult finished = runProgram(helper);
    ASSERT_EQ(finished.exitCode, 0) << finished.err << readFile(temp("patch.log"));
    for (const auto& [name, bytes] : newRelease) EXPECT_TRUE(readFile(game(name)) == bytes) << name;
    EXPECT_LT(std::stoull(finished.out), 64 * kPiece);  // the last run had to fetch what the others did not
}

// A run killed after a staged file was complete but before it was renamed in, with no resume data to
// tell: the next start checks the files, finds the staged build whole, renames it over the old file and
// is done at once, without fetching anything. (A rename made by the check would never be confirmed to
// the download that follows, which would then wait out the stall time.)
TEST_F(SwarmfixerFiles, AStagedFileACheckFindsWholeIsRenamedInAtOnce) {
    const struct Case {
        const char* name;
        std::map<std::string, std::string> release;  // below the torrent's root folder "Game"
        std::map<std::string, std::string> onDisk;   // in the save folder, as the killed run left it
    } cases[] = {
        {"the staged build beside the old file",
         {{"world.bin", randomBytes(300 * 1024, 61)}},
         {{"world.bin", randomBytes(300 * 1024, 62)}, {"world.bin.swarmfix-part", randomBytes(300 * 1024, 61)}}},
        {"the staged build of a new file, another file already renamed in",
         {{"world.bin", randomBytes(300 * 1024, 63)}, {"sub/two.bin", randomBytes(200 * 1024 + 5, 64)}},
         {{"world.bin.swarmfix-part", randomBytes(300 * 1024, 63)}, {"sub/two.bin", randomBytes(200 * 1024 + 5, 64)}}},
        {"two staged builds, one old file",
         {{"world.bin", randomBytes(300 * 1024, 65)}, {"sub/two.bin", randomBytes(200 * 1024 + 5, 66)}},
         {{"world.bin", std::string(1000, 'o')},
          {"world.bin.swarmfix-part", randomBytes(300 * 1024, 65)},
          {"sub/two.bin.swarmfix-part", randomBytes(200 * 1024 + 5, 66)}}},
    };
    // Well below the guard: a start that waits for a rename it never hears of fails with a line.
    context.config.torrentStallTimeout = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"game", "temp"}) fs::remove_all(player.file(folder));
        fs::remove_all(www.file("seed/Game"));
        for (const auto& [name, bytes] : c.release) www.write("seed/Game/" + name, bytes);
        publishFolder("Game");
        for (const auto& [name, bytes] : c.onDisk) player.write("game/" + name, bytes);
        const int requests = requestsFor("/seed/Game/world.bin");

        std::uint64_t downloaded = 0;
        const auto start = Clock::now();
        ASSERT_TRUE(runAgain(&downloaded));
        EXPECT_LT(secondsSince(start), 5.0);
        EXPECT_EQ(downloaded, 0u);
        EXPECT_EQ(requestsFor("/seed/Game/world.bin"), requests);
        for (const auto& [name, bytes] : c.release) EXPECT_TRUE(readFile(game(name)) == bytes) << name;
        for (const auto& entry : fs::recursive_directory_iterator(player.file("game"))) {
            EXPECT_FALSE(entry.path().string().ends_with(".swarmfix-part")) << entry.path();
        }
    }
}

// A link of a multi-file torrent points at the file it names once the root folder is stripped, and a
// second start accepts the link it finds.
TEST_F(SwarmfixerFiles, ALinkOfTheTorrentReadsAsItsTarget) {
    www.write("seed/Lnk/a.bin", gameData);
    fs::create_directories(www.file("seed/Lnk/data"));
    fs::create_symlink("../a.bin", www.file("seed/Lnk/data/lnk"));
    TorrentSource source;
    source.symlinks = true;
    publishFolder("Lnk", source);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(runAgain());
        std::string target;
        ASSERT_TRUE(PL_Link_Read(game("data/lnk"), target));
        EXPECT_EQ(target, "../a.bin");
        EXPECT_TRUE(readFile(game("data/lnk")) == gameData);
    }
}

// With the save folder at the program folder, a torrent may not replace the patcher's own files: its
// settings, its executable, anything in its temp folder, or a name its own staging would use.
TEST_F(SwarmfixerFiles, TheProgramsOwnFilesAreNeverReplaced) {
    context.config.saveDir = player.path();
    context.ownFiles = {player.file("Swarmfix.url.xml"), player.file("local.xml"), player.file("swarmfix")};
    for (const char* own :
         {"Swarmfix.url.xml", "local.xml", "swarmfix", "temp/patch.log", "temp", "data.bin.swarmfix-part"}) {
        SCOPED_TRACE(own);
        fs::remove_all(player.file("temp"));
        for (const char* file : {"Swarmfix.url.xml", "local.xml", "swarmfix"}) player.write(file, "mine");
        www.write(std::string("seed/Evil/") + own, "theirs");
        www.write("seed/Evil/other.bin", "theirs too");
        www.write("t/evil.torrent", makeTorrent(www.file("seed/Evil")));
        fs::remove_all(www.file("seed/Evil"));
        item.torrentUrl = nginx->Url("/t/evil.torrent");
        StoppedAfter guard(context.config, std::chrono::seconds(5));
        guard.ownFiles = context.ownFiles;
        PL_MessageList lines;
        PL_Swarmfixer patcher(guard, options());
        EXPECT_FALSE(run(patcher, lines));
        EXPECT_TRUE(lines.GetText().starts_with(std::string("TORRENT_PATH_RESERVED ") + own)) << lines.GetText();
        for (const char* file : {"Swarmfix.url.xml", "local.xml", "swarmfix"})
            EXPECT_EQ(readFile(player.file(file)), "mine");
        EXPECT_FALSE(fs::exists(player.file("other.bin")));
    }
}

// A texture cache is built from a game pack once; a pack the torrent replaces takes its cache with it
// (any letter case, an empty pack too), so the cache step builds it again from the new pack. Caches of
// packs the torrent leaves as they are stay (a hybrid torrent, whose files start on pieces of their own:
// a file that shares a piece with a changed one is rewritten, cache and all).
TEST_F(SwarmfixerFiles, APackTheTorrentReplacesTakesItsTextureCacheWithIt) {
    www.write("seed/Pack/item.qpk", gameData);
    www.write("seed/Pack/Empty.QPK", "");
    www.write("seed/Pack/same.qpk", "unchanged pack");
    TorrentSource hybrid;
    hybrid.v2 = true;
    publishFolder("Pack", hybrid);
    player.write("game/item.qpk", randomBytes(gameData.size(), 77));
    player.write("game/Empty.QPK", "an old pack that held something");
    player.write("game/same.qpk", "unchanged pack");
    const std::vector<std::string> stale = {"item_texcache.qpk", "item_texcache.qix", "Empty_texcache.qpk",
                                            "Empty_texcache.qix"};
    for (const std::string& cache : stale) player.write("game/" + cache, "built from the old pack");
    for (const char* cache : {"same_texcache.qpk", "same_texcache.qix"})
        player.write(std::string("game/") + cache, "current");

    ASSERT_TRUE(runAgain());
    EXPECT_TRUE(readFile(game("item.qpk")) == gameData);
    EXPECT_EQ(fs::file_size(game("Empty.QPK")), 0u);
    for (const std::string& cache : stale) EXPECT_FALSE(fs::exists(game(cache))) << cache;
    for (const char* cache : {"same_texcache.qpk", "same_texcache.qix"})
        EXPECT_EQ(readFile(game(cache)), "current") << cache;
}
