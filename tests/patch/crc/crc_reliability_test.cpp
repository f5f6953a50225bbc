// What a user's machine does to an install: the process killed at any moment, connections that drop
// inside an object, a disk that fills up. Every listed file must end old or new, never damaged, and the
// next run must finish the job.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "base/message_list.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/crc_release.h"
#include "patch/fake_patcher_context.h"
#include "platform/executable.h"
#include "support/disk_full_line.h"
#include "support/random_bytes.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/test_env.h"
#include "support/test_http_server.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;

namespace {

// Every name below the folder, as relative paths ("" for none).
std::set<std::string> namesBelow(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(folder, ignored)) {
        names.insert(fs::relative(e.path(), folder).string());
    }
    return names;
}

std::optional<std::string> contentOf(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    return ReadWhole(path);
}

// Serves the files below a folder, each request through a hook that may change the answer.
PL_TestHttpResponse serveFrom(const TempDir& root, const PL_TestHttpRequest& request) {
    const std::string path = root.file(request.target.substr(1));
    if (!fs::is_regular_file(path)) return PL_TestHttpResponse::Status(404, "not found");
    return PL_TestHttpResponse::ForRange(ReadWhole(path), request);
}

// ---- the real program killed during installs ----

// The old game holds a few files, one of them big enough that a kill lands inside its download or
// unpacking; the release changes three, adds one and keeps one.
const std::map<std::string, std::string>& oldFiles() {
    static const std::map<std::string, std::string> files = {
        {"big/level.dat", randomBytes(3 << 20, 10)},
        {"pack/item.qpk", "old pack"},
        {"readme.txt", "old readme\n"},
        {"same.txt", "unchanged\n"},
    };
    return files;
}

const std::map<std::string, std::string>& newFiles() {
    static const std::map<std::string, std::string> files = {
        {"big/level.dat", randomBytes(4 << 20, 11)},
        {"data/added.bin", randomBytes(512 << 10, 12)},
        {"pack/item.qpk", randomBytes(1 << 20, 13)},
        {"readme.txt", "new readme\n"},
        {"same.txt", "unchanged\n"},
    };
    return files;
}

class KilledInstall : public ::testing::Test {
protected:
    void SetUp() override {
        entries = PublishRelease(www, "patch/v1", newFiles());
        // Slow enough that the install lasts a good part of a second, so the kills spread over it.
        PL_TestNginxOptions options;
        options.accessLog = false;
        options.extraHttpDirectives = "limit_rate 12m;";
        nginx = std::make_unique<PL_TestNginx>(www.path(), options);
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
        www.write("patch.xml", "<torrent_config><foreground_patch crcpatch_url=\"" + nginx->Url("/patch") +
                                   "\" crcversion=\"v1\"/></torrent_config>");
    }

    // A fresh deployment with the old game in it.
    std::unique_ptr<TempDir> oldGame() const {
        auto game = std::make_unique<TempDir>("swarmfix-game");
        fs::create_directories(game->file("run"));
        fs::copy_file(fs::path(PL_Platform_ExecutablePath()).parent_path() / "swarmfix", game->file("swarmfix"));
        fs::copy_file(fs::path(sourceDir()) / "deploy/lang/en.xml", game->file("lang.xml"));
        game->write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                            nginx->Url("/patch.xml") + "\" languagePath=\"lang.xml\"/>");
        for (const auto& [name, content] : oldFiles()) game->write(name, content);
        game->write("keep.txt", "not listed");
        return game;
    }

    ProgramRun console(const TempDir& game) const {
        ProgramRun run;
        run.program = game.file("swarmfix");
        run.args = {"--console"};
        run.setEnv = {{"XDG_RUNTIME_DIR", game.file("run")}};
        run.unsetEnv = {"DISPLAY"};
        return run;
    }

    void expectEachFileOldOrNew(const TempDir& game) const {
        for (const auto& [name, content] : newFiles()) {
            SCOPED_TRACE(name);
            const std::optional<std::string> now = contentOf(game.file(name));
            const auto old = oldFiles().find(name);
            const std::optional<std::string> before =
                old == oldFiles().end() ? std::nullopt : std::optional<std::string>(old->second);
            EXPECT_TRUE(now == before || now == content)
                << (now ? "damaged: " + std::to_string(now->size()) + " bytes" : "missing");
        }
        EXPECT_EQ(ReadWhole(game.file("keep.txt")), "not listed");
    }

    void expectRelease(const TempDir& game) const {
        for (const PL_CrcEntry& e : entries) {
            SCOPED_TRACE(e.name);
            EXPECT_TRUE(ReadWhole(game.file(e.name)) == newFiles().at(e.name));
            EXPECT_EQ(LastWriteTimeOf(game.file(e.name)), e.LastWriteTime());
        }
        EXPECT_EQ(ReadWhole(game.file("keep.txt")), "not listed");
        // Nothing of the install stays beside the game files, and no partial object is kept.
        for (const std::string& name : namesBelow(game.path())) {
            EXPECT_EQ(name.find(".swarmfix-"), std::string::npos) << name;
            EXPECT_FALSE(name.starts_with("temp/objects/")) << name;
        }
    }

    TempDir www{"swarmfix-www"};
    std::unique_ptr<PL_TestNginx> nginx;
    std::vector<PL_CrcEntry> entries;
};

TEST_F(KilledInstall, EveryFileIsOldOrNewAfterAKillAndTheNextRunCompletes) {
    // One undisturbed run from the old game tells how long an install lasts, and the kills spread over
    // that. A neighbour's load makes a run slower or faster than the one measured, so a kill may come
    // after the end: that run is a whole install and is checked as one, its length is the one the next
    // kills spread over, and the trials go on until enough kills landed while the program ran.
    std::chrono::milliseconds installTime{0};
    {
        const auto game = oldGame();
        const ProgramResult r = runProgram(console(*game));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
        expectRelease(*game);
        installTime = r.elapsed;
    }
    constexpr int kKills = 20;
    constexpr int kMaxTrials = 60;
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    int killedRunning = 0, endedFirst = 0, trial = 0;
    for (; killedRunning < kKills && trial < kMaxTrials && !HasFailure(); ++trial) {
        const long delay = static_cast<long>(moment(rng) * static_cast<double>(installTime.count()));
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " + std::to_string(delay) + " ms of " +
                     std::to_string(installTime.count()));
        const auto game = oldGame();
        ProgramRun run = console(*game);
        bool killed = false;
        run.onStarted = [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // Only our own child, and only while it has not been reaped.
            killed = ::kill(pid, SIGKILL) == 0;
        };
        const ProgramResult r = runProgram(run);
        if (killed && r.exitCode == -1) {
            ++killedRunning;
            expectEachFileOldOrNew(*game);
        } else {
            // It ended before the kill came: a whole run, which leaves the release.
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("The game files are up to date."), std::string::npos) << r.out;
            expectRelease(*game);
            installTime = r.elapsed;
            ++endedFirst;
        }

        const ProgramResult next = runProgram(console(*game));
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_NE(next.out.find("The game files are up to date."), std::string::npos) << next.out;
        expectRelease(*game);
    }
    // The kills must land while the program runs, or the trials test nothing.
    EXPECT_EQ(killedRunning, kKills) << "in " << trial << " trials";
    std::printf("%d kills landed while the program ran; %d runs ended before their kill\n", killedRunning, endedFirst);
}

// ---- the patcher against the fault-injecting server ----

struct ServedRelease : ::testing::Test {
    TempDir www{"swarmfix-www"};
    TempDir partials{"swarmfix-partials"};
    FakePatcherContext context;
    PL_MessageList list;
    PL_PatchItem item;
    PL_HttpSettings http;

    bool run(const std::string& saveDir, const std::string& partialFolder, const std::string& baseUrl) {
        item.crcPatchUrl = baseUrl;
        item.crcVersion = "v1";
        context.config.saveDir = saveDir;
        PL_CrcPatcher patcher(&context, partialFolder);
        patcher.SetHttpSettings(http);
        return patcher.Run(item, list);
    }
};

TEST_F(ServedRelease, TenDroppedConnectionsWithinOneObjectStillCompleteIt) {
    TempDir game{"swarmfix-game"};
    const std::string content = randomBytes(1 << 20, 21);
    const std::vector<PL_CrcEntry> entries =
        PublishRelease(www, "patch/v1", {{"big.dat", content}, {"readme.txt", "new"}});
    game.write("big.dat", "old big");
    game.write("readme.txt", "old");
    constexpr int kDrops = 10;
    constexpr std::size_t kBytesPerConnection = 40000;
    // The patcher's own wait before it asks again; at its default of a second the drops alone would
    // take ten.
    http.retryWait = std::chrono::milliseconds(10);
    int drops = 0;
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        PL_TestHttpResponse answer = serveFrom(www, request);
        if (request.target.ends_with("/big.dat.lz") && drops < kDrops) {
            ++drops;
            answer.sendBodyBytes = kBytesPerConnection;
            answer.close = true;
        }
        return answer;
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run(game.path(), partials.path(), server.Url("/patch"))) << list.GetText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the retry wait was not the one set";
    EXPECT_EQ(drops, kDrops);
    EXPECT_TRUE(ReadWhole(game.file("big.dat")) == content);
    EXPECT_EQ(LastWriteTimeOf(game.file("big.dat")), entries[0].LastWriteTime());
    EXPECT_EQ(ReadWhole(game.file("readme.txt")), "new");
    EXPECT_TRUE(fs::is_empty(partials.path()));
    // Each new connection continued where the last one broke off: no byte was fetched twice.
    std::vector<std::uint64_t> starts;
    for (const PL_TestHttpRequest& r : server.Requests()) {
        if (r.target.ends_with("/big.dat.lz")) starts.push_back(r.RangeStart().value_or(0));
    }
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(kDrops + 1));
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], i * kBytesPerConnection) << i;
}

// A release that does not fit on the disk fails before anything is written, whether its objects would
// wait on another disk or on the full one; on tmpfs, and on ext4, where large files are written past the
// page cache. (A disk that fills under the install itself fails it with the write line: lz_object_test
// and object_file_download_test meet that for real.)
TEST_F(ServedRelease, AReleaseThatDoesNotFitFailsBeforeWritingAndLeavesTheOldFiles) {
    // Over 4 MiB, so the object downloads into a partial file rather than into memory.
    PublishRelease(www, "patch/v1", {{"big.dat", randomBytes(5 << 20, 31)}, {"readme.txt", "new"}});
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return serveFrom(www, request); });
    const auto fillTheDisk = [&](const std::string& game) {
        struct Case {
            const char* what;
            std::string partialFolder;
        };
        for (const Case& c : {Case{"object on another disk", partials.path()},
                              Case{"object on the full disk", game + "/temp/objects"}}) {
            SCOPED_TRACE(c.what);
            fs::remove_all(game + "/temp");
            std::ofstream(game + "/big.dat", std::ios::binary) << "old big";
            std::ofstream(game + "/readme.txt", std::ios::binary) << "old";
            list.Clear();
            EXPECT_FALSE(run(game, c.partialFolder, server.Url("/patch")));
            EXPECT_EQ(list.GetText().rfind("CRC_NOT_ENOUGH_SPACE ", 0), 0u) << list.GetText();
            EXPECT_EQ(ReadWhole(game + "/big.dat"), "old big");
            EXPECT_EQ(ReadWhole(game + "/readme.txt"), "old");
            // No temporary file beside the targets; a partial object may wait in its own folder.
            for (const std::string& name : namesBelow(game)) {
                EXPECT_TRUE(name == "big.dat" || name == "readme.txt" || name.starts_with("temp") ||
                            name == "lost+found")
                    << name;
            }
        }
    };
    TempDir mountPoint{"swarmfix-disk"};
    bool ranOnce = false;
    {
        SCOPED_TRACE("tmpfs");
        SmallTmpfs disk(mountPoint.file("tmpfs"));
        if (disk.Mounted()) fillTheDisk(mountPoint.file("tmpfs"));
        ranOnce = ranOnce || disk.Mounted();
    }
    {
        SCOPED_TRACE("ext4");
        SmallExt4 disk(mountPoint.file("ext4"));
        if (disk.Mounted()) fillTheDisk(mountPoint.file("ext4"));
        ranOnce = ranOnce || disk.Mounted();
    }
    if (!ranOnce) GTEST_SKIP() << "needs root to mount a small file system";
}

// The amounts a run shows, from a "CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING <done> <total>" text.
std::optional<std::pair<double, double>> shownAmounts(const std::string& text) {
    const std::string prefix = "CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING ";
    if (!text.starts_with(prefix)) return std::nullopt;
    std::istringstream sizes(text.substr(prefix.size()));
    double done = 0, total = 0;
    std::string doneUnit, totalUnit;
    sizes >> done >> doneUnit >> total >> totalUnit;
    const auto scale = [](const std::string& unit) {
        return unit == "GiB" ? double(1 << 30) : unit == "MiB" ? double(1 << 20) : unit == "KiB" ? 1024.0 : 1.0;
    };
    return std::make_pair(done * scale(doneUnit), total * scale(totalUnit));
}

// An object that arrives whole but damaged is fetched afresh by the worker: its bytes count once, so
// while the first file is being fetched again the run shows no more than that file's share done, and
// the amount ends at what went over the network.
TEST_F(ServedRelease, AnObjectFetchedAgainAfterABadCopyCountsOnce) {
    TempDir game{"swarmfix-game"};
    const std::map<std::string, std::string> files = {{"a.dat", randomBytes(3 << 20, 60)},
                                                      {"z.dat", randomBytes(3 << 20, 61)}};
    PublishRelease(www, "patch/v1", files);
    std::uint64_t sent = 0;
    int aRequests = 0;
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        PL_TestHttpResponse answer = serveFrom(www, request);
        if (request.target.ends_with(".lz")) sent += answer.body.size();
        if (request.target.ends_with("/a.dat.lz") && ++aRequests == 1) answer.body[answer.body.size() / 2] ^= 0x55;
        return answer;
    });
    context.progress.stepCount = 1;
    ASSERT_TRUE(run(game.path(), partials.path(), server.Url("/patch"))) << list.GetText();
    EXPECT_TRUE(ReadWhole(game.file("a.dat")) == files.at("a.dat"));
    EXPECT_EQ(aRequests, 2);
    int shown = 0;
    for (const PL_PatchProgress& p : context.posts) {
        if (p.itemName != "a.dat") continue;
        ++shown;
        // Half of the listed bytes, and the little an object of random bytes adds to its file.
        EXPECT_LE(p.totalProgress, 0.51f) << "a.dat counted more than once";
        EXPECT_LE(p.subProgress, 1.0f);
    }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(context.posts.back().subText,
              "CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING " + PL_Format_Bytes(sent) + " " + PL_Format_Bytes(sent));
}

// The amount shown counts what is downloaded: not the listed sizes of the files, nor the bytes a partial
// object of an earlier run already holds; it ends at the bytes the server sent.
TEST_F(ServedRelease, TheAmountShownIsWhatIsDownloaded) {
    TempDir game{"swarmfix-game"};
    // The big file downloads into a partial file, half of which an earlier run left; the log shrinks to
    // a small object.
    const std::map<std::string, std::string> files = {{"big.dat", randomBytes(6 << 20, 62)},
                                                      {"log.txt", std::string(2 << 20, 'a')}};
    const std::vector<PL_CrcEntry> entries = PublishRelease(www, "patch/v1", files);
    const std::string bigObject = ReadWhole(www.file("patch/v1/big.dat.lz"));
    std::uint64_t sent = 0;
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        PL_TestHttpResponse answer = serveFrom(www, request);
        if (request.target.ends_with(".lz")) sent += answer.body.size();
        return answer;
    });
    item.crcPatchUrl = server.Url("/patch");
    const std::string held = PL_CrcPatcher(nullptr, partials.path()).PartialPath(item, entries[0]);
    partials.write(fs::path(held).filename().string(), bigObject.substr(0, bigObject.size() / 2));
    const double listed = double(files.at("big.dat").size() + files.at("log.txt").size());

    ASSERT_TRUE(run(game.path(), partials.path(), server.Url("/patch"))) << list.GetText();
    EXPECT_TRUE(ReadWhole(game.file("big.dat")) == files.at("big.dat"));
    EXPECT_LT(double(sent), listed / 2);
    int shown = 0;
    for (const PL_PatchProgress& p : context.posts) {
        const auto amounts = shownAmounts(p.subText);
        if (!amounts) continue;
        ++shown;
        // Never the listed sizes, never what the earlier run left.
        EXPECT_LE(amounts->second, listed - double(bigObject.size() / 2) + 0.1 * (1 << 20)) << p.subText;
        EXPECT_LE(amounts->first, amounts->second + 0.05 * (1 << 20)) << p.subText;
    }
    EXPECT_GT(shown, 0);
    EXPECT_EQ(context.posts.back().subText,
              "CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING " + PL_Format_Bytes(sent) + " " + PL_Format_Bytes(sent));
}

// A small file first: its object is mostly header, several times its listed size. While the big object
// has not answered yet, the total shown is still no more than the objects can be, not that ratio
// applied to the big file.
TEST_F(ServedRelease, TheTotalShownNeverPassesWhatTheObjectsCanBe) {
    TempDir game{"swarmfix-game"};
    const std::map<std::string, std::string> files = {{"a.txt", "hello\n"}, {"big.dat", randomBytes(3 << 20, 63)}};
    const std::vector<PL_CrcEntry> entries = PublishRelease(www, "patch/v1", files);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        PL_TestHttpResponse answer = serveFrom(www, request);
        if (request.target.ends_with("/big.dat.lz")) answer.silenceBefore = std::chrono::milliseconds(400);
        return answer;
    });
    ASSERT_TRUE(run(game.path(), partials.path(), server.Url("/patch"))) << list.GetText();
    ASSERT_GT(fs::file_size(www.file("patch/v1/a.txt.lz")), 2 * files.at("a.txt").size());
    double most = 0;
    for (const PL_CrcEntry& e : entries) most += double(PL_CrcInstall_MaxObjectBytes(e.name, e.size));
    int shown = 0;
    for (const PL_PatchProgress& p : context.posts) {
        const auto amounts = shownAmounts(p.subText);
        if (!amounts) continue;
        ++shown;
        EXPECT_LE(amounts->second, most + 0.05 * (1 << 20)) << p.subText;
    }
    EXPECT_GT(shown, 0);
}

// A disk that fills up or turns read-only while the patch runs (another program writing to it, a disk
// remounted) ends the install at the first write it refuses, whether that is the partial object's or
// the unpacked file's: the object is fetched once, never counted twice, and the line names the cause
// instead of a download failure. For a full disk it says how much to free: once that much is free, the
// next run completes.
TEST_F(ServedRelease, ADiskThatRefusesWritesDuringThePatchEndsItAtOnceAndSaysWhy) {
    enum class Refusal { Full, ReadOnly };
    struct Case {
        const char* what;
        std::size_t bigSize;     // over 4 MiB the object downloads into a partial file, else into memory
        bool partialsOnTheDisk;  // the partial folder is on the disk that refuses
        Refusal refusal;
    };
    const Case cases[] = {
        {"the partial object meets the full disk", 6 << 20, true, Refusal::Full},
        {"the unpacked file meets it, the object waiting on another disk", 6 << 20, false, Refusal::Full},
        {"the unpacked file meets it, the object in memory", 3 << 20, false, Refusal::Full},
        {"the disk turns read-only", 6 << 20, false, Refusal::ReadOnly},
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mountPoint{"swarmfix-disk"};
        const std::string game = mountPoint.file("game");
        SmallTmpfs disk(game, "32m");
        if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small file system";
        TempDir release{"swarmfix-www"};
        const std::string big = randomBytes(c.bigSize, 50);
        PublishRelease(release, "patch/v1", {{"big.dat", big}, {"readme.txt", "new"}});
        std::ofstream(game + "/big.dat", std::ios::binary) << "old big";
        std::ofstream(game + "/readme.txt", std::ios::binary) << "old";
        const std::string filler = game + "/filler.bin";
        // Once the object is asked for, another program takes all but 1 MiB of the disk, or the disk
        // is remounted read-only.
        int bigRequests = 0;
        PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
            if (request.target.ends_with("/big.dat.lz") && ++bigRequests == 1) {
                if (c.refusal == Refusal::ReadOnly) {
                    EXPECT_EQ(std::system(("mount -o remount,ro " + game).c_str()), 0);
                } else {
                    const fs::space_info space = fs::space(game);
                    std::ofstream(filler, std::ios::binary) << std::string(space.available - kMiB, 'f');
                }
            }
            return serveFrom(release, request);
        });
        const std::string partialFolder = c.partialsOnTheDisk ? game + "/temp/objects" : partials.file(c.what);
        list.Clear();
        context.posts.clear();
        context.progress.stepCount = 1;
        EXPECT_FALSE(run(game, partialFolder, server.Url("/patch")));
        EXPECT_EQ(bigRequests, 1) << "the object was fetched again for the same disk";
        const std::string text = list.GetText();
        EXPECT_EQ(text.find("FAILED_DOWNLOAD_FILE"), std::string::npos) << text;
        EXPECT_NE(text.find(c.refusal == Refusal::Full ? "FAILED_WRITE_FILE " + std::to_string(ENOSPC)
                                                       : "FAILED_CREATE_FILE"),
                  std::string::npos)
            << text;
        for (const PL_PatchProgress& p : context.posts) {
            EXPECT_LE(p.totalProgress, 1.0f);
            EXPECT_LE(p.subProgress, 1.0f);
        }
        EXPECT_EQ(ReadWhole(game + "/big.dat"), "old big");

        if (c.refusal == Refusal::ReadOnly) {
            EXPECT_NE(text.find("CRC_DISK_READ_ONLY " + game), std::string::npos) << text;
            ASSERT_EQ(std::system(("mount -o remount,rw " + game).c_str()), 0);
        } else {
            // Free what the line asks and the next run has room.
            const DiskFullLine line = FindDiskFullLine(text);
            ASSERT_TRUE(line.found) << text;
            const std::string folder = c.partialsOnTheDisk ? partialFolder : game;
            EXPECT_EQ(line.unit, "MiB") << text;
            EXPECT_EQ(line.folder, folder) << text;
            const std::uint64_t toFree = line.bytes;
            EXPECT_GT(toFree, 0u);
            // No more than the check before the install asks for: the rest of the files twice, and their
            // objects where they wait on this disk.
            EXPECT_LE(toFree, 2 * c.bigSize + (c.partialsOnTheDisk ? c.bigSize : 0) + 2 * kMiB) << text;
            fs::resize_file(filler, fs::file_size(filler) - std::min<std::uint64_t>(toFree, fs::file_size(filler)));
        }
        list.Clear();
        EXPECT_TRUE(run(game, partialFolder, server.Url("/patch"))) << list.GetText();
        EXPECT_TRUE(ReadWhole(game + "/big.dat") == big);
        EXPECT_EQ(ReadWhole(game + "/readme.txt"), "new");
    }
}

// The first run in a game folder has no partial folder yet: its objects will wait on the game's disk all
// the same, so the check counts them there rather than finding out with a full disk halfway through.
TEST_F(ServedRelease, TheFirstRunCountsTheObjectsOfAPartialFolderNotMadeYet) {
    // Over 4 MiB, so the object downloads into a partial file; the file alone fits, the object beside it
    // does not.
    PublishRelease(www, "patch/v1", {{"big.dat", randomBytes(5 << 20, 35)}});
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return serveFrom(www, request); });
    TempDir mountPoint{"swarmfix-disk"};
    const std::string game = mountPoint.file("game");
    SmallTmpfs disk(game, "14m");
    if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small file system";
    std::ofstream(game + "/big.dat", std::ios::binary) << std::string((5 << 20) - 1, 'o');

    EXPECT_FALSE(run(game, game + "/temp/objects", server.Url("/patch")));
    EXPECT_EQ(list.GetText().rfind("CRC_NOT_ENOUGH_SPACE ", 0), 0u) << list.GetText();
    EXPECT_EQ(fs::file_size(game + "/big.dat"), (5u << 20) - 1);
}

// A disk that takes the writes and loses them behind the page cache: the sync that vouches for the
// installed files reports it, and the run fails with a line naming a file instead of calling the game
// up to date. (Files below 1 MiB are written through the page cache, so only the sync can tell.)
TEST_F(ServedRelease, WritesTheDiskLostFailTheRunAtTheSync) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 8; ++i) files["d/f" + std::to_string(i) + ".bin"] = randomBytes(400 << 10, 40 + i);
    const std::vector<PL_CrcEntry> entries = PublishRelease(www, "patch/v1", files);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return serveFrom(www, request); });
    TempDir mountPoint{"swarmfix-disk"};
    FailingExt4 disk(mountPoint.file("game"));
    if (!disk.Mounted()) GTEST_SKIP() << "needs root to mount a small file system";

    EXPECT_FALSE(run(mountPoint.file("game"), partials.path(), server.Url("/patch")));
    EXPECT_NE(list.GetText().find("CRC_SYNC_FAILED " + mountPoint.file("game/d/f")), std::string::npos)
        << list.GetText();
    // No file got the listed time that would let the next start trust it without a CRC.
    for (const PL_CrcEntry& e : entries) {
        std::error_code ignored;
        if (fs::exists(mountPoint.file("game/" + e.name), ignored)) {
            EXPECT_NE(LastWriteTimeOf(mountPoint.file("game/" + e.name)), e.LastWriteTime()) << e.name;
        }
    }
}

}  // namespace
