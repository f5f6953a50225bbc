// The torrent patcher against real servers on loopback: web seeds from nginx, a seeding session of the
// library itself, a refusing tracker, and the run's own rules (resume data, bandwidth, paths, steps).

#include <gtest/gtest.h>

#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "base/message_list.h"
#include "base/path.h"
#include "patch/fake_patcher_context.h"
#include "patch/torrent/served_torrent.h"
#include "patch/torrent/session_settings.h"
#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_files.h"
#include "patch/torrent/torrent_item_name.h"
#include "patch/torrent/torrent_maker.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

// Runs the torrent patcher end to end and judges it by what it leaves behind: files in the game
// folder, lines in the message list, progress posted to the fake context and requests in the nginx
// access log. A served test first publishes data and a torrent under the web root, then points the
// item at them, then runs a patcher. Setup comes before Run or SeedAndPause. A later start is
// played by a second patcher with a new context and a copy of the same configuration, so that only
// what is on disk carries over. The plain tests need no nginx and call the path, settings, random
// start and name functions directly.
bool sawSeeding(const FakePatcherContext& context) {
    for (const PL_PatchProgress& p : context.posts) {
        if (p.subText == "TORRENT_PATCH_SEEDING") return true;
    }
    return false;
}

}  // namespace

TEST_F(SwarmfixerServed, AWebSeedAloneDownloadsTheTorrentAndASecondRunOnlyChecksIt) {
    // The torrent's own web seed answers with errors: it must be gone before it is ever asked.
    PL_TestHttpServer ownSeed([](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Status(500, "no"); });
    TorrentSource source;
    // This address goes into the torrent itself, not into the item. The empty request list further
    // down shows that the patcher downloads from the item's web seeds only.
    source.webSeeds = {ownSeed.Url("/")};
    publishSingle("world.bin", source);
    ASSERT_TRUE(run()) << list.GetText();
    EXPECT_EQ(list.GetText(), "");
    EXPECT_EQ(readFile(game("world.bin")), gameData);
    EXPECT_TRUE(ownSeed.Requests().empty());
    ASSERT_EQ(resumeFiles().size(), 1u);
    EXPECT_GT(fs::file_size(resumeFiles()[0]), 0u);

    // What the front end saw: states (a percentage only while downloading; a quick download may pass
    // that state between two rounds), the saving, the name, the step.
    for (const PL_PatchProgress& p : context.posts) {
        // Compares two truth values, so it fails both ways: a percentage shown in another state,
        // and a downloading state without one.
        EXPECT_EQ(p.showSubPercent != 0, p.subText == "TORRENT_STATE_DOWNLOADING") << p.subText;
    }
    EXPECT_TRUE(sawState(context, "TORRENT_SAVING_RESUME_DATA"));
    const PL_PatchProgress& last = context.posts.back();
    EXPECT_EQ(last.itemName, "world.bin");
    EXPECT_EQ(last.subText, "TORRENT_FOREGROUND_PATCH_RUN_GAME");
    EXPECT_EQ(last.step, 1);
    EXPECT_FLOAT_EQ(last.subProgress, 1.0f);
    EXPECT_EQ(last.secondsLeft, 0);
    EXPECT_GE(last.peerCount, 0);

    // The second start has the fast-resume data: it checks, finds the torrent complete and fetches nothing.
    const int requests = requestsFor("/seed/world.bin");
    EXPECT_GT(requests, 0);
    EXPECT_NE(nginx->ReadAccessLog().find("Kavo-Patcher"), std::string::npos);
    FakePatcherContext again;
    // Only the configuration is copied. The new context starts with no posts, so every state
    // checked at the end comes from the second run.
    again.config = context.config;
    again.progress.stepCount = 1;
    PL_MessageList secondList;
    PL_Swarmfixer second(again, options());
    ASSERT_TRUE(run(second, secondList)) << secondList.GetText();
    EXPECT_EQ(second.PayloadDownloaded(), 0u);
    EXPECT_EQ(requestsFor("/seed/world.bin"), requests);
    EXPECT_FALSE(sawState(again, "TORRENT_STATE_DOWNLOADING"));
    EXPECT_EQ(again.posts.back().step, 1);
}

TEST_F(SwarmfixerServed, AMultiFileTorrentLandsInTheSaveFolderWithoutItsRootFolder) {
    www.write("seed/Data/a.txt", "file a\n");
    www.write("seed/Data/sub/b.bin", gameData);
    publishFolder("Data");
    ASSERT_TRUE(run()) << list.GetText();
    EXPECT_EQ(readFile(game("a.txt")), "file a\n");
    EXPECT_EQ(readFile(game("sub/b.bin")), gameData);
    EXPECT_FALSE(fs::exists(game("Data")));
}

// A torrent of a folder comes from its only source, the web seed, by the paths the torrent names below
// its root folder, whatever name the file is built at meanwhile: first fresh, then as an update of one
// of its files. A folder holding one file is a torrent of one file for the library, which would ask for
// the folder itself.
TEST_F(SwarmfixerServed, AFolderTorrentComesFromTheWebSeedByItsOwnPathsFreshAndUpdated) {
    // Each case runs twice, fresh and then as an update. The last three hold a single file below
    // the root, where the request path is easiest to get wrong.
    const struct Case {
        const char* name;
        std::vector<std::string> files;  // below the torrent's root folder "hd"; the first one changes
        bool hybrid;
    } cases[] = {
        {"files and a sub-folder", {"world.bin", "two.bin", "sub/three.bin"}, false},
        {"files and a sub-folder, hybrid v1 and v2", {"world.bin", "two.bin", "sub/three.bin"}, true},
        {"one file", {"world.bin"}, false},
        {"one file in a sub-folder", {"sub/world.bin"}, false},
        {"one file whose name must be escaped", {"my world 100%.bin"}, false},
    };
    item.torrentUrl = nginx->Url("/t/hd.torrent");
    item.webSeedUrls = {nginx->Url("/seed/")};
    // With no waiting time the web seed, the only source here, may join at once.
    item.webSeedTriggerTime = 0;
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing both folders makes the next step a truly fresh one, without files or resume
        // data of the case before. It is done per case and not per step, because the update needs
        // what the fresh run left.
        for (const char* folder : {"game", "temp"}) fs::remove_all(player.file(folder));
        fs::create_directories(player.file("game"));
        fs::remove_all(www.file("seed/hd"));
        std::map<std::string, std::string> release;
        for (const std::string& file : c.files) {
            // The growing seed gives each file its own size and content: the first has 204800 + 40
            // = 204840 bytes, the second 204841. Files swapped by mistake could not compare equal.
            release[file] = randomBytes(200 * 1024 + seed, seed);
            ++seed;
        }
        for (const char* step : {"fresh", "update"}) {
            SCOPED_TRACE(step);
            if (std::string(step) == "update") {
                // Only the first file changes, in size as well as content. In the first case the
                // seed is 43 by then, so world.bin grows from 204840 to 235563 bytes while the
                // other two stay as they were.
                release[c.files[0]] = randomBytes(230 * 1024 + seed, seed);
                ++seed;
            }
            for (const auto& [file, bytes] : release) www.write("seed/hd/" + file, bytes);
            TorrentSource source;
            source.v2 = c.hybrid;
            // Made after the files are written, since the piece hashes are taken from them. The
            // update is published at the same URL, so the item needs no change.
            www.write("t/hd.torrent", makeTorrent(www.file("seed/hd"), source));
            StoppedAfter guard(context.config, std::chrono::seconds(20));
            PL_MessageList lines;
            PL_Swarmfixer patcher(guard, options());
            ASSERT_TRUE(run(patcher, lines)) << lines.GetText();
            // A run that is stopped also returns true, as the tests with an early stop show.
            // Without this line a download that hangs for 20 seconds would pass the check above.
            ASSERT_FALSE(guard.Stopped());
            // Compared inside EXPECT_TRUE so that a failure prints the file name and not 200 KiB
            // of binary data.
            for (const auto& [file, bytes] : release) EXPECT_TRUE(readFile(game(file)) == bytes) << file;
        }
        // Looked for after the update, so a file left under its temporary name by either step is
        // found.
        for (const auto& entry : fs::recursive_directory_iterator(player.file("game"))) {
            EXPECT_FALSE(entry.path().string().ends_with(".swarmfix-part")) << entry.path();
        }
    }
    // Read once after all cases: a single request for a temporary name or a wrong path in any of
    // them fails here.
    const std::string log = nginx->ReadAccessLog();
    EXPECT_EQ(log.find(".swarmfix-part"), std::string::npos) << log;
    EXPECT_EQ(log.find("|404|"), std::string::npos) << log;
}

TEST_F(SwarmfixerServed, APeerThatSeedsDeliversTheTorrentWithoutWebSeeds) {
    const std::string seedFolder = www.path() + "/seeder";
    const std::string file = www.write("seeder/peer.bin", gameData);
    const std::string torrent = www.write("t/peer.torrent", makeTorrent(file));
    item.torrentUrl = nginx->Url("/t/peer.torrent");
    // With web seeds off the seeding peer is the only source of the data. nginx still delivers the
    // torrent file.
    context.config.webSeedEnable = false;

    LoopbackPeer seeder(torrent, seedFolder);
    PL_Swarmfixer patcher(context, options());
    // Setup and Run are called one by one here because the listening port is known only after
    // Setup, and the seeder must have it before Run blocks until the download ends.
    ASSERT_TRUE(patcher.Setup(list)) << list.GetText();
    ASSERT_GT(patcher.ListenPort(), 0);
    seeder.Call(patcher.ListenPort(), std::chrono::milliseconds(200));
    const bool ok = patcher.Run({item}, list);
    // Stopped before the assertion, because a failing ASSERT leaves the test at once and would
    // skip this call.
    seeder.StopCalling();
    ASSERT_TRUE(ok) << list.GetText();
    EXPECT_EQ(readFile(game("peer.bin")), gameData);
    // The seeder's own count confirms that the whole payload came from it.
    EXPECT_GE(seeder.handle.status().total_payload_upload, static_cast<std::int64_t>(gameData.size()));
}

TEST_F(SwarmfixerServed, ATrackerThatRefusesLeavesALineInThePatchLogAndTheDownloadGoesOn) {
    // A tracker refuses inside a normal 200 answer: a bencoded dictionary whose key "failure
    // reason" (14 characters) holds "not announced" (13). The lengths must match the text, or the
    // answer could not be parsed.
    PL_TestHttpServer tracker(
        [](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Ok("d14:failure reason13:not announcede"); });
    TorrentSource source;
    source.trackers = {tracker.Url("/announce")};
    publishSingle("world.bin", source);
    ASSERT_TRUE(run()) << list.GetText();
    EXPECT_EQ(readFile(game("world.bin")), gameData);
    EXPECT_FALSE(tracker.Requests().empty());
    EXPECT_NE(readFile(temp("patch.log")).find("not announced"), std::string::npos) << readFile(temp("patch.log"));
}

TEST_F(SwarmfixerServed, WebSeedsJoinOnlyWhenEnabledAndAfterTheirTriggerTime) {
    publishSingle();
    {
        // Nothing can deliver the data in this run, so only the stop ends it. A stop is not an
        // error, hence the expected true.
        StoppedAfter disabled(context.config, std::chrono::milliseconds(1500));
        disabled.config.webSeedEnable = false;
        PL_MessageList lines;
        PL_Swarmfixer patcher(disabled, options());
        EXPECT_TRUE(run(patcher, lines)) << lines.GetText();
        EXPECT_EQ(requestsFor("/seed/world.bin"), 0);
    }
    // One second of downloading first: the stop comes before the web seed may join.
    item.webSeedTriggerTime = 1;
    // The stop at 600 ms leaves 400 ms before the trigger time of one second. Keep that gap when
    // changing either value.
    StoppedAfter early(context.config, std::chrono::milliseconds(600));
    PL_MessageList lines;
    PL_Swarmfixer patcher(early, options());
    EXPECT_TRUE(run(patcher, lines)) << lines.GetText();
    // The count covers both runs so far, so zero here also confirms the first one again.
    EXPECT_EQ(requestsFor("/seed/world.bin"), 0);
    // With time enough it joins and the download completes.
    ASSERT_TRUE(run()) << list.GetText();
    EXPECT_EQ(readFile(game("world.bin")), gameData);
}

TEST_F(SwarmfixerServed, AFailingWebSeedEndsTheRun) {
    publishSingle();
    // The torrent is still found and read. Only the data is missing, so the failure comes from the
    // download and not from the torrent file.
    item.webSeedUrls = {nginx->Url("/missing/")};
    EXPECT_FALSE(run());
    const std::string text = list.GetText();
    EXPECT_NE(text.find("/missing/"), std::string::npos) << text;
    // The server's answer reaches the player, not the library's "Success".
    EXPECT_NE(text.find("404"), std::string::npos) << text;
    EXPECT_NE(readFile(temp("patch.log")).find("404"), std::string::npos);
    // The general line comes last, after the one that names the address and the server's answer.
    EXPECT_TRUE(text.ends_with("TORRENT_DOWNLOAD_ERROR\n")) << text;
    // A failed item does not advance the step, unlike one that is skipped or finished.
    EXPECT_EQ(context.posts.back().step, 0);
    EXPECT_EQ(resumeFiles().size(), 1u);  // saved on this way out too
}

TEST_F(SwarmfixerServed, TheBandwidthChosenByThePlayerLimitsTheDownload) {
    publishSingle();
    const std::uint32_t limit = 256 * 1024;
    context.limits = {limit};
    PL_SwarmfixerOptions limited = options();
    // libtorrent by default leaves peers on loopback and local networks out of the session's rate
    // limits, and nginx runs on loopback. Without this option the limit would have nothing to act
    // on.
    limited.limitLocalNetwork = true;
    PL_Swarmfixer patcher(context, limited);
    const auto start = Clock::now();
    ASSERT_TRUE(run(patcher, list)) << list.GetText();
    const double seconds = secondsSince(start);
    EXPECT_EQ(patcher.RateLimit(), static_cast<int>(limit));
    EXPECT_EQ(readFile(game("world.bin")), gameData);
    // 600 KiB at 256 KiB/s: the limiter lets a little burst through at the start, never a free run.
    EXPECT_GT(seconds, 1.5);
    // The average may exceed the limit by half at most, 384 KiB/s. For 600 KiB that means at least
    // about 1.56 seconds, where an exact limiter would need about 2.3.
    EXPECT_LT(static_cast<double>(gameData.size()) / seconds, 1.5 * limit);
}

TEST_F(SwarmfixerServed, AStoppedDownloadKeepsItsResumeDataAndTheNextRunContinuesIt) {
    // Replaced before publishing, so that the torrent describes the new data. At the 1 MiB/s set
    // below, 4 MiB take about four seconds, and a tenth is reached after about 0.4, well before
    // the end.
    gameData = randomBytes(4 * 1024 * 1024, 9);
    publishSingle();
    // The player stops the run once a tenth is there.
    struct StoppedInAWhile : FakePatcherContext {
        // Decides from the last posted progress. The check for an empty list must come first,
        // because back() on an empty vector is undefined and the question may come before any
        // post.
        bool KeepRunning() const override { return posts.empty() || posts.back().subProgress < 0.1f; }
    } stopping;
    stopping.config = context.config;
    stopping.limits = {1024 * 1024};
    PL_SwarmfixerOptions limited = options();
    limited.limitLocalNetwork = true;
    {
        // The inner block destroys the first patcher and its session before the second one opens
        // the same files.
        PL_Swarmfixer patcher(stopping, limited);
        ASSERT_TRUE(run(patcher, list)) << list.GetText();
        ASSERT_GT(patcher.PayloadDownloaded(), 0u);
        // Together with the line above this makes sure the stop fell in the middle. A run that got
        // nothing or everything would make the second half of the test meaningless.
        ASSERT_LT(patcher.PayloadDownloaded(), gameData.size());
        // Not done: the step stays, and nothing says the game may start.
        for (const PL_PatchProgress& p : stopping.posts) {
            EXPECT_EQ(p.step, 0);
            EXPECT_NE(p.subText, "TORRENT_FOREGROUND_PATCH_RUN_GAME");
        }
    }
    ASSERT_EQ(resumeFiles().size(), 1u);

    FakePatcherContext again;
    again.config = context.config;
    PL_MessageList secondList;
    PL_Swarmfixer second(again, options());
    ASSERT_TRUE(run(second, secondList)) << secondList.GetText();
    EXPECT_EQ(readFile(game("world.bin")), gameData);
    // Fetching less than the whole file shows that the second run kept pieces of the first one and
    // did not start over.
    EXPECT_LT(second.PayloadDownloaded(), gameData.size());
}

// A new release under the same URL finds the fast-resume data of the old one: of no use, and no reason to
// fail; the files are checked and the changed pieces downloaded.
TEST_F(SwarmfixerServed, FastResumeDataOfAnEarlierReleaseOfTheSameNameIsSetAside) {
    publishSingle();
    ASSERT_TRUE(run()) << list.GetText();
    // Another seed and 4096 more bytes: neither the size nor the old piece hashes fit the new
    // release, while the URL stays the same.
    gameData = randomBytes(gameData.size() + 4096, 6);
    publishSingle();
    FakePatcherContext again;
    again.config = context.config;
    PL_MessageList secondList;
    PL_Swarmfixer second(again, options());
    ASSERT_TRUE(run(second, secondList)) << secondList.GetText();
    EXPECT_EQ(readFile(game("world.bin")), gameData);
}

TEST_F(SwarmfixerServed, ATorrentThatCannotBeReadEndsTheItemWithItsReason) {
    // Valid bencoding but not a torrent: "info" is the number 3 where a dictionary belongs. The
    // failure therefore comes from reading the torrent, not from fetching it.
    www.write("t/bad.torrent", "d4:infoi3ee");
    item.torrentUrl = nginx->Url("/t/bad.torrent");
    EXPECT_FALSE(run());
    const std::string text = list.GetText();
    EXPECT_TRUE(text.starts_with("TORRENT_DATA_UNREADABLE ")) << text;
    EXPECT_TRUE(text.ends_with("TORRENT_DOWNLOAD_ERROR\n")) << text;

    PL_MessageList missing;
    item.torrentUrl = nginx->Url("/t/none.torrent");
    FakePatcherContext fresh;
    fresh.config = context.config;
    PL_Swarmfixer patcher(fresh, options());
    EXPECT_FALSE(run(patcher, missing));
    EXPECT_NE(missing.GetText().find("TORRENT_NOT_FOUND " + item.torrentUrl), std::string::npos) << missing.GetText();
    // The front end gets its own text with a colon after the key, while the message list has a
    // space there.
    EXPECT_EQ(fresh.posts.back().subText, "TORRENT_FILE_NOT_FOUND: " + item.torrentUrl);
}

// Torrents written by hand whose file names climb out of the save folder, in forms the library reads.
TEST_F(SwarmfixerServed, FilesOfAHostileTorrentNeverLeaveTheSaveFolder) {
    // Exactly one piece long, so a single SHA-1 hash describes the whole torrent.
    const std::string piece(16384, 'x');
    struct Case {
        std::string name;
        std::vector<std::string> path;
    } cases[] = {
        {"Data", {"..", "..", "evil"}},
        {"..", {"evil"}},
        {"Data", {"/", "evil"}},
        {"..", {"..", "evil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.path.front());
        lt::entry file;
        file["length"] = 16384;
        lt::entry::list_type path;
        for (const std::string& part : c.path) path.emplace_back(part);
        file["path"] = path;
        lt::entry torrent;
        lt::entry& info = torrent["info"];
        info["name"] = c.name;
        info["piece length"] = 16384;
        info["pieces"] = lt::hasher(piece).final().to_string();
        info["files"] = lt::entry::list_type{file};
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), torrent);
        www.write("t/evil.torrent", bytes);
        // These bytes match the hash in the torrent, so a download of them would pass the piece
        // check and be written.
        www.write("seed/evil", piece);
        item.torrentUrl = nginx->Url("/t/evil.torrent");
        item.webSeedUrls = {nginx->Url("/seed/")};
        item.webSeedTriggerTime = 0;
        FakePatcherContext fresh;
        fresh.config = context.config;
        // Cuts the run short, since a torrent accepted under a changed name may never find its
        // data. Only where files land matters here.
        fresh.stopAfterQuestions = 30;
        PL_MessageList lines;
        PL_Swarmfixer patcher(fresh, options());
        // What the library made of the names stays inside, or the torrent is refused.
        lt::error_code error;
        lt::torrent_info read(bytes, error, lt::from_span);
        // An error means that the library refused the torrent itself, which is as good an outcome
        // as a refusal by the patcher.
        if (!error) {
            PL_TorrentFiles_StripRoot(read);
            PL_MessageList check;
            if (PL_TorrentFiles_StayInside(read, check)) {
                EXPECT_TRUE(PL_Path_IsContainedRelative(read.files().file_path(lt::file_index_t{0})));
            }
        }
        // Whatever the outcome, nothing lands beside the save folder or above it.
        (void)run(patcher, lines);
        // The player folder may hold the save folder and the temp folder only. The check after the
        // loop looks one level higher, where names with two steps up would end.
        for (const auto& entry : fs::directory_iterator(player.path())) {
            EXPECT_TRUE(entry.path().filename() == "game" || entry.path().filename() == "temp") << entry.path();
        }
        EXPECT_FALSE(fs::exists(fs::path(player.path()).parent_path() / "evil"));
    }
}

TEST(Swarmfixer, AFileRenamedOutOfTheSaveFolderRefusesTheTorrent) {
    TempDir folder;
    const std::string file = folder.write("Data/a.bin", std::string(1000, 'a'));
    folder.write("Data/b.bin", std::string(1000, 'b'));
    const std::string bytes = makeTorrent(folder.file("Data"));
    // The third name enters a folder first and then climbs two levels, so a check of the beginning
    // alone would miss it. The last uses a backslash, which counts as a separator on every
    // platform.
    for (const char* name : {"../b.bin", "/etc/b.bin", "sub/../../b.bin", "..\\b.bin"}) {
        // Read anew for each name, because rename_file changes the object and the next round must
        // start from the accepted state.
        lt::torrent_info info(bytes, lt::from_span);
        PL_TorrentFiles_StripRoot(info);
        EXPECT_EQ(info.files().file_path(lt::file_index_t{0}), "a.bin");
        PL_MessageList list;
        // Accepted before the rename, so the refusal below can only come from the new name. It
        // also adds no line to the list, or the exact comparison at the end would fail.
        EXPECT_TRUE(PL_TorrentFiles_StayInside(info, list));
        info.rename_file(lt::file_index_t{1}, name);
        EXPECT_FALSE(PL_TorrentFiles_StayInside(info, list)) << name;
        EXPECT_EQ(list.GetText(),
                  std::string("TORRENT_PATH_OUTSIDE_SAVE_DIR ") + info.files().file_path(lt::file_index_t{1}) + "\n");
    }
}

TEST_F(SwarmfixerServed, ATakenPortFailsSetupWithTheRange) {
    PL_TestHttpServer holder([](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Ok(""); });
    // Begin and end are the same port, so there is no other one to move on to while the holder
    // keeps it.
    context.config.portRangeBegin = holder.Port();
    context.config.portRangeEnd = holder.Port();
    PL_Swarmfixer patcher(context, options());
    EXPECT_FALSE(patcher.Setup(list));
    EXPECT_EQ(list.GetText(), "TORRENT_SESSION_LISTEN_ERROR " + std::to_string(holder.Port()) + " " +
                                  std::to_string(holder.Port()) + "\n");
}

// A link in a torrent is only written when its target stays inside the save folder too (the library
// turns such targets into harmless ones on reading; the check holds either way).
TEST(Swarmfixer, ALinkOfATorrentNeverPointsOutOfTheSaveFolder) {
    const std::string piece(16384, 'x');
    // One target climbs out of the save folder, the other names the real file beside the link.
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{"..", "..", "etc"}, std::vector<std::string>{"Data", "a.bin"}}) {
        lt::entry torrent;
        lt::entry& info = torrent["info"];
        info["name"] = "Data";
        info["piece length"] = 16384;
        info["pieces"] = lt::hasher(piece).final().to_string();
        lt::entry file;
        file["length"] = 16384;
        file["path"] = lt::entry::list_type{lt::entry("a.bin")};
        lt::entry link;
        // The link carries no data of its own, so the one hash above still covers the whole
        // torrent.
        link["length"] = 0;
        link["attr"] = "l";
        link["path"] = lt::entry::list_type{lt::entry("link")};
        lt::entry::list_type targetPath;
        for (const std::string& part : target) targetPath.emplace_back(part);
        link["symlink path"] = targetPath;
        info["files"] = lt::entry::list_type{file, link};
        std::string bytes;
        lt::bencode(std::back_inserter(bytes), torrent);
        lt::error_code error;
        lt::torrent_info read(bytes, error, lt::from_span);
        ASSERT_FALSE(error) << error.message();
        PL_TorrentFiles_StripRoot(read);
        PL_MessageList list;
        const bool inside = PL_TorrentFiles_StayInside(read, list);
        const std::string linkTarget = read.files().symlink(lt::file_index_t{1});
        SCOPED_TRACE(linkTarget);
        // Compared with the target the library kept, not with a fixed answer. If the library
        // rewrites the first target into a contained one, the torrent must be accepted.
        EXPECT_EQ(inside, PL_Path_IsContainedRelative(linkTarget)) << list.GetText();
    }
}

TEST(Swarmfixer, TheSessionSettingsFollowTheConfiguration) {
    const PL_PatchConfig defaults;
    lt::settings_pack pack = PL_TorrentSession_Settings(defaults);
    EXPECT_EQ(pack.get_str(lt::settings_pack::listen_interfaces), "0.0.0.0:6881,[::]:6881");
    // The library tries the next higher port after each failed bind, so ten retries starting at
    // 6881 reach up to 6891.
    EXPECT_EQ(pack.get_int(lt::settings_pack::max_retry_port_bind), 10);
    // With the fallback on, the system would choose some free port once the range is used up, and
    // a taken range would no longer fail Setup.
    EXPECT_FALSE(pack.get_bool(lt::settings_pack::listen_system_port_fallback));
    EXPECT_EQ(pack.get_str(lt::settings_pack::user_agent), "Kavo-Patcher");
    EXPECT_EQ(pack.get_str(lt::settings_pack::peer_fingerprint).substr(0, 8), "-LT0F00-");
    EXPECT_EQ(pack.get_int(lt::settings_pack::unchoke_slots_limit), 16);
    EXPECT_EQ(pack.get_int(lt::settings_pack::connections_limit), 200);
    EXPECT_EQ(pack.get_int(lt::settings_pack::min_announce_interval), 30);
    EXPECT_TRUE(pack.get_bool(lt::settings_pack::prioritize_partial_pieces));
    EXPECT_EQ(pack.get_str(lt::settings_pack::dht_bootstrap_nodes), "");
    for (const auto setting : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                               lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp}) {
        EXPECT_TRUE(pack.get_bool(setting));
    }

    PL_PatchConfig closed;
    closed.peerDiscoveryEnable = false;
    closed.listenAddress = "127.0.0.1";
    // A negative number becomes -1, which libtorrent reads as no limit.
    closed.maxUploadsPerSession = -5;
    pack = PL_TorrentSession_Settings(closed);
    EXPECT_EQ(pack.get_str(lt::settings_pack::listen_interfaces), "127.0.0.1:6881");
    EXPECT_EQ(pack.get_int(lt::settings_pack::unchoke_slots_limit), -1);
    for (const auto setting : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                               lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp}) {
        EXPECT_FALSE(pack.get_bool(setting));
    }
    // An IPv6 address needs brackets, otherwise its own colons could not be told from the one
    // before the port.
    EXPECT_EQ(PL_TorrentSession_ListenInterfaces("::1", 7000), "[::1]:7000");
}

// The seeding lasts the seconds the publisher wrote, short ones too; 0 or less pauses at once.
// 0 seeds none; any other value is held within 10 s and a week, as the publishers' page says.
TEST(Swarmfixer, TheSeedingLastsAtLeastTenSecondsUnlessItIsNoneAndThenPauses) {
    // A duration of 3 is raised to the floor of ten seconds, and 9.9 leaves a little room for the
    // timer. A duration of 0 must return within a second and never post the seeding state.
    const struct Case {
        int duration;
        double atLeast, below;  // seconds
        bool seeds;
    } cases[] = {
        {0, 0.0, 1.0, false},
        {3, 9.9, 15.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        TempDir temp;
        FakePatcherContext context;
        useLoopbackOnly(context.config);
        context.config.seedingDuration = c.duration;
        PL_SwarmfixerOptions options;
        options.tempFolder = temp.path();
        PL_Swarmfixer patcher(context, options);
        PL_MessageList list;
        ASSERT_TRUE(patcher.Setup(list)) << list.GetText();
        const auto start = Clock::now();
        // No torrent was added, so the wait depends on the configured duration alone and not on
        // there being something to seed.
        EXPECT_TRUE(patcher.SeedAndPause(list));
        const double seconds = secondsSince(start);
        EXPECT_GE(seconds, c.atLeast);
        EXPECT_LT(seconds, c.below);
        EXPECT_TRUE(patcher.SessionPaused());
        EXPECT_EQ(context.posts.back().subText, "TORRENT_SESSION_PAUSING");
        EXPECT_EQ(sawSeeding(context), c.seeds);
    }
}

TEST(Swarmfixer, ARandomStartThatSkipsStillAdvancesTheStep) {
    // Looks for a start time at which a draw of one in ten says no. Few steps are needed, as about
    // nine in ten do.
    std::int64_t skipping = 1;
    while (PL_RandomStart_Runs(10, skipping)) ++skipping;
    TempDir temp;
    FakePatcherContext context;
    useLoopbackOnly(context.config);
    context.progress.stepCount = 2;
    PL_SwarmfixerOptions options;
    options.tempFolder = temp.path();
    // The patcher gets the same second as its clock. The draw depends only on that number, so it
    // must come out as a skip here too.
    options.clockSeconds = [skipping] { return skipping; };
    PL_Swarmfixer patcher(context, options);
    PL_MessageList list;
    ASSERT_TRUE(patcher.Setup(list)) << list.GetText();
    PL_PatchItem item;
    item.torrentUrl = "http://127.0.0.1:1/never.torrent";  // nothing listens there
    item.randomStart = 10;
    EXPECT_TRUE(patcher.Run({item}, list));
    // An attempt to fetch the torrent would have failed and left a line, so an empty list shows
    // that the item was skipped before any request.
    EXPECT_EQ(list.GetText(), "");
    EXPECT_EQ(context.posts.back().step, 1);
}

TEST(Swarmfixer, RandomStartRunsAboutOnceInN) {
    int runs = 0;
    // Starts an hour and a bit apart: the generator is seeded afresh each time, so starts a second apart
    // draw alike.
    for (std::int64_t i = 0; i < 10000; ++i) runs += PL_RandomStart_Runs(10, 1700000000 + i * 3607);
    // 10000 draws at one in ten give about 1000 runs with a standard deviation of 30, so the
    // bounds lie more than six deviations away. The start times are fixed, so the result is the
    // same each time.
    EXPECT_GT(runs, 800);
    EXPECT_LT(runs, 1200);
    EXPECT_TRUE(PL_RandomStart_Runs(0, 12345));
}

TEST(Swarmfixer, TheTorrentNameIsAPlainFileNameTakenFromTheUrl) {
    // The name is what follows the last slash or backslash, cut at its last dot:
    // "world.v2.torrent" keeps "world.v2", and ".." becomes ".". Without a slash, or with nothing
    // after it, the name is empty, so callers must be ready for that.
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/game/world.torrent", "world"},
        {"http://h/game/world.v2.torrent", "world.v2"},
        {"http://h/game/world", "world"},
        {"http://h/game/", ""},
        {"no-slash.torrent", ""},
        {"http://h/x\\..\\..\\evil.torrent", "evil"},
        {"http://h/a/..", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_TorrentName_FromUrl(c.url), c.name) << c.url;
        // Neither kind of separator may remain, so the name stays a single path component when
        // joined to a folder.
        EXPECT_EQ(PL_TorrentName_FromUrl(c.url).find_first_of("/\\"), std::string::npos);
    }
}
