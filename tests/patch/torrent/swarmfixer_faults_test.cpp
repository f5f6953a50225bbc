// The torrent patcher when the outside misbehaves: web seeds that ignore ranges, drop connections or send
// a corrupt piece, another torrent of the session failing, and the seeding that follows the downloads.

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "patch/torrent/served_torrent.h"
#include "patch/torrent/session_settings.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

// The object as a web seed is asked for it ("Range: bytes=a-b"), through change when given.
PL_TestHttpResponse rangeOf(const std::string& object, const PL_TestHttpRequest& request,
                            const std::function<void(std::string& part, std::size_t from)>& change = {}) {
    const std::string range = request.Header("Range");
    std::size_t from = 0, to = object.size() - 1;
    if (std::sscanf(range.c_str(), "bytes=%zu-%zu", &from, &to) < 1 || from >= object.size())
        return PL_TestHttpResponse::Ok(object);
    to = std::min(to, object.size() - 1);
    std::string part = object.substr(from, to - from + 1);
    if (change) change(part, from);
    PL_TestHttpResponse answer;
    answer.head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                  std::to_string(to) + "/" + std::to_string(object.size()) +
                  "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n";
    answer.body = std::move(part);
    return answer;
}

struct SwarmfixerFaults : SwarmfixerServed {
    // Publishes gameData as "world.bin" with the web seed server as its only source.
    void publishServedBy(const PL_TestHttpServer& server) {
        publishSingle();
        item.webSeedUrls = {server.Url("/")};
    }
    // Runs the item under a guard that stops it after 30 s; the run must end by itself long before.
    bool runGuarded(PL_MessageList& lines, double* seconds = nullptr) {
        StoppedAfter guard(context.config, std::chrono::seconds(30));
        PL_Swarmfixer patcher(guard, options());
        const auto start = Clock::now();
        const bool ok = run(patcher, lines);
        if (seconds) *seconds = secondsSince(start);
        EXPECT_FALSE(guard.Stopped()) << "the run hung until it was stopped; patch.log:\n"
                                      << readFile(temp("patch.log"));
        return ok;
    }
};

}  // namespace

// A web seed that never lets the item progress ends it with a line, at the latest after the stall time,
// with its resume data saved; patch.log tells what the web seed did. The first half of the file is there
// already, so the seed is asked for ranges that do not start at 0.
TEST_F(SwarmfixerFaults, AnItemThatMakesNoProgressEndsWithALine) {
    const struct Case {
        const char* name;
        PL_TestHttpServer::Handler handler;
        const char* line;    // in the message list
        const char* logged;  // in patch.log
    } cases[] = {
        {"a web seed that ignores Range",
         [this](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Ok(gameData); }, "TORRENT_STALLED 2",
         "invalid HTTP range"},
        {"a web seed that drops every connection",
         [this](const PL_TestHttpRequest& r) {
             PL_TestHttpResponse answer = rangeOf(gameData, r);
             answer.sendBodyBytes = 100;
             answer.close = true;
             return answer;
         },
         "TORRENT_STALLED 2", "no progress for 2 s"},
        {"a web seed that answers 503",
         [](const PL_TestHttpRequest&) { return PL_TestHttpResponse::Status(503, "busy"); }, "503 Status",
         "503 Status"},
    };
    context.config.torrentStallTimeout = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(player.file("temp"));
        fs::remove_all(player.file("game"));
        PL_TestHttpServer seed(c.handler);
        publishServedBy(seed);
        player.write("game/world.bin", gameData.substr(0, gameData.size() / 2));
        PL_MessageList lines;
        double seconds = 0;
        EXPECT_FALSE(runGuarded(lines, &seconds));
        const std::string text = lines.GetText();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("TORRENT_DOWNLOAD_ERROR\n")) << text;
        EXPECT_NE(readFile(temp("patch.log")).find(c.logged), std::string::npos) << readFile(temp("patch.log"));
        EXPECT_LT(seconds, 15.0);
        EXPECT_EQ(resumeFiles().size(), 1u);
        EXPECT_FALSE(seed.Requests().empty());
        EXPECT_EQ(readFile(game("world.bin")), gameData.substr(0, gameData.size() / 2));
    }
}

// One corrupt piece from the only web seed of a single-file torrent: the library bans the seed, which
// joins again and completes the download. A seed that keeps sending damaged data ends the item after a
// few rejoins, with its resume data saved.
TEST_F(SwarmfixerFaults, ABannedWebSeedJoinsAgainAFewTimes) {
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "corrupt every time" : "corrupt once");
        fs::remove_all(player.file("temp"));
        fs::remove_all(player.file("game"));
        std::atomic<int> corrupted{0};
        constexpr std::size_t kDamaged = 5 * 16384 + 10;
        PL_TestHttpServer seed([&](const PL_TestHttpRequest& r) {
            return rangeOf(gameData, r, [&](std::string& part, std::size_t from) {
                if (from <= kDamaged && kDamaged < from + part.size() && (always || corrupted == 0)) {
                    part[kDamaged - from] ^= 0x5a;
                    ++corrupted;
                }
            });
        });
        publishServedBy(seed);
        PL_MessageList lines;
        const bool ok = runGuarded(lines);
        EXPECT_GE(corrupted, 1);
        if (always) {
            EXPECT_FALSE(ok);
            EXPECT_NE(lines.GetText().find("TORRENT_WEB_SEED_DAMAGED " + seed.Url("/")), std::string::npos)
                << lines.GetText();
            EXPECT_GE(corrupted, 4);
            EXPECT_EQ(resumeFiles().size(), 1u);
        } else {
            EXPECT_TRUE(ok) << lines.GetText();
            EXPECT_TRUE(readFile(game("world.bin")) == gameData);
        }
    }
}

// A fatal alert of an earlier item's torrent (a file of it gone while a peer asks for its pieces) goes to
// the log; the item being downloaded goes on.
TEST_F(SwarmfixerFaults, AnotherTorrentsTroubleDoesNotEndTheCurrentItem) {
    publishSingle("first.bin");
    const PL_PatchItem first = item;
    gameData = randomBytes(2 * 1024 * 1024, 41);
    publishSingle("second.bin");
    const PL_PatchItem second = item;

    StoppedAfter guard(context.config, std::chrono::seconds(30));
    guard.limits = {512 * 1024};  // the second item takes seconds, time for the peer to ask
    PL_SwarmfixerOptions limited = options();
    limited.limitLocalNetwork = true;
    PL_Swarmfixer patcher(guard, limited);
    PL_MessageList lines;
    ASSERT_TRUE(patcher.Setup(lines) && patcher.Run({first}, lines)) << lines.GetText();
    fs::remove(game("first.bin"));

    // A peer that wants the first torrent keeps calling the patcher.
    TempDir peerFolder;
    LoopbackPeer peer(www.file("t/first.bin.torrent"), peerFolder.path());
    peer.Call(patcher.ListenPort());
    const bool ok = patcher.Run({second}, lines);
    peer.StopCalling();
    EXPECT_TRUE(ok) << lines.GetText();
    EXPECT_TRUE(readFile(game("second.bin")) == gameData);
    // The trouble of the first torrent did happen, and was written down.
    EXPECT_NE(readFile(temp("patch.log")).find("first.bin file_open"), std::string::npos)
        << readFile(temp("patch.log"));
}

// While seeding, the limit the player queued holds for a peer that downloads from the patcher, and the
// seeding lasts its time on the steady clock whatever the wall clock does.
TEST_F(SwarmfixerFaults, SeedingHonoursTheQueuedLimitAndItsTimeOnTheSteadyClock) {
    gameData = randomBytes(1024 * 1024, 51);
    publishSingle();
    // The wall clock is set back an hour as soon as the seeding has begun.
    std::atomic<std::int64_t> wallClock{1'700'000'000};
    PL_SwarmfixerOptions limited = options();
    limited.limitLocalNetwork = true;
    limited.clockSeconds = [&wallClock] { return wallClock.load(); };
    StoppedAfter guard(context.config, std::chrono::seconds(40));
    guard.config.seedingDuration = 10;
    PL_Swarmfixer patcher(guard, limited);
    PL_MessageList lines;
    ASSERT_TRUE(run(patcher, lines)) << lines.GetText();

    const std::uint32_t limit = 256 * 1024;
    guard.limits = {limit};
    TempDir peerFolder;
    LoopbackPeer peer(www.file("t/world.bin.torrent"), peerFolder.path());
    std::atomic<double> peerSeconds{0};
    std::thread watcher([&] {
        const auto start = Clock::now();
        wallClock -= 3600;
        peer.Call(patcher.ListenPort(), std::chrono::milliseconds(50));
        while (!peer.handle.status().is_seeding && secondsSince(start) < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peerSeconds = secondsSince(start);
        peer.StopCalling();
    });
    const auto start = Clock::now();
    const bool seeded = patcher.SeedAndPause(lines);
    const double seedingSeconds = secondsSince(start);
    watcher.join();
    EXPECT_TRUE(seeded) << lines.GetText();
    EXPECT_EQ(patcher.RateLimit(), static_cast<int>(limit));
    ASSERT_TRUE(peer.handle.status().is_seeding) << "the peer never got the release";
    // 1 MiB at 256 KiB/s: about 4 s; the limiter lets a small burst through at the start.
    EXPECT_LT(static_cast<double>(gameData.size()) / peerSeconds, 1.5 * limit) << peerSeconds << " s";
    EXPECT_GT(seedingSeconds, 9.5);
    EXPECT_LT(seedingSeconds, 13.0);
    EXPECT_FALSE(guard.Stopped());
    EXPECT_TRUE(patcher.SessionPaused());
}

// Trouble inside the seeding is reported, not swallowed.
TEST(Swarmfixer, AFailureWhileSeedingLeavesItsLine) {
    struct FailingStatus : FakePatcherContext {
        void PostProgress() override {
            if (progress.subText == "TORRENT_PATCH_SEEDING") throw std::runtime_error("status record lost");
            FakePatcherContext::PostProgress();
        }
    } context;
    useLoopbackOnly(context.config);
    context.config.seedingDuration = 10;
    TempDir temp;
    PL_SwarmfixerOptions options;
    options.tempFolder = temp.path();
    PL_Swarmfixer patcher(context, options);
    PL_MessageList list;
    ASSERT_TRUE(patcher.Setup(list)) << list.GetText();
    EXPECT_FALSE(patcher.SeedAndPause(list));
    EXPECT_EQ(list.GetText(), "TORRENT_LIBRARY_ERROR status record lost\n");
}
