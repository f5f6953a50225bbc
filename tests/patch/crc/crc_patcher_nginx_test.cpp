// The CRC patcher end to end against loopback nginx: a release published at test time brings a game
// folder up to date, and the refusals and failures leave it as it was.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "base/format.h"
#include "base/log.h"
#include "base/message_list.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/crc_release.h"
#include "patch/fake_patcher_context.h"
#include "platform/log_files.h"
#include "support/random_bytes.h"
#include "support/silent_damage.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;

namespace {

// Does not compress, so its object takes many chunks.
std::string bigContent() { return randomBytes(3 * 1024 * 1024, 7); }

const std::map<std::string, std::string>& releaseFiles() {
    static const std::map<std::string, std::string> files = {
        {"readme.txt", "the new readme\n"},
        {"data/sound/ui/click.wav", std::string("RIFF\0\0\0\0WAVE", 12)},
        {"donn\xC3\xA9"
         "es/\xC3\xA9t\xC3\xA9.txt",
         "summer\n"},
        {"empty.bin", ""},
        {"pack/item.qpk", "pack data"},
        {"big/level.dat", bigContent()},
        {"data/log.txt", std::string(256 * 1024, 'a')},  // its object is far smaller than the file
        {"bundle.LZ", std::string("\x10\0\0\0already packed by the game", 30)},  // travels as it is
    };
    return files;
}

struct CrcPatcherServed : ::testing::Test {
    TempDir www{"swarmfix-www"};
    TempDir game{"swarmfix-game"};
    TempDir partials{"swarmfix-partials"};
    std::unique_ptr<PL_TestNginx> nginx;
    std::vector<PL_CrcEntry> entries;
    FakePatcherContext context;
    PL_MessageList list;
    PL_PatchItem item;

    void SetUp() override {
        entries = PublishRelease(www, "patch/v2", releaseFiles());
        nginx = std::make_unique<PL_TestNginx>(www.path());
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
        item.crcPatchUrl = nginx->Url("/patch");
        item.crcVersion = "v2";
        context.config.saveDir = game.path();
        // An older copy of the game.
        game.write("readme.txt", "the old readme\n");
        game.write("pack/item.qpk", "old pack");
        game.write("pack/item_texcache.qpk", "stale");
        game.write("pack/item_texcache.qix", "stale");
        game.write("keep.txt", "not listed");
        game.write("bundle.LZ", "the old bundle");
    }

    bool run(FakePatcherContext& c, PL_MessageList& l) {
        PL_CrcPatcher patcher(&c, partials.path());
        return patcher.Run(item, l);
    }
    int objectRequests() const {
        const std::string log = nginx->ReadAccessLog();
        int n = 0;
        for (std::size_t at = log.find(".lz "); at != std::string::npos; at = log.find(".lz ", at + 1)) ++n;
        return n;
    }
    void expectReleaseInstalled() {
        for (const PL_CrcEntry& e : entries) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(ReadWhole(game.file(e.name)), releaseFiles().at(e.name));
            EXPECT_EQ(LastWriteTimeOf(game.file(e.name)), e.LastWriteTime());
        }
    }
};

}  // namespace

TEST_F(CrcPatcherServed, AnOutdatedFolderBecomesTheReleaseAndASecondRunDownloadsNothing) {
    ASSERT_TRUE(run(context, list)) << list.GetText();
    EXPECT_EQ(list.GetText(), "");
    expectReleaseInstalled();
    EXPECT_EQ(ReadWhole(game.file("keep.txt")), "not listed");
    EXPECT_FALSE(fs::exists(game.file("pack/item_texcache.qpk")));
    EXPECT_FALSE(fs::exists(game.file("pack/item_texcache.qix")));
    EXPECT_TRUE(fs::is_empty(partials.path()));  // partial objects go once installed
    for (const auto& e : fs::recursive_directory_iterator(game.path())) {
        EXPECT_EQ(e.path().string().find(".swarmfix-"), std::string::npos) << e.path();
    }

    // What the front end saw: the list, the checking count, then each file with its bytes (a speed only
    // once a download has run for a while, which these few MiB on loopback do not).
    ASSERT_FALSE(context.posts.empty());
    EXPECT_EQ(context.posts.front().mainText, "TORRENT_STATE_DOWNLOADING_METADATA");
    bool checking = false, installing = false;
    for (const PL_PatchProgress& p : context.posts) {
        checking |= p.mainText == "TORRENT_STATE_CHECKING" && p.subText.starts_with("CRC_CHECKING_COUNT");
        installing |= p.mainText == "TORRENT_TOTAL_PROGRESS" && p.itemName == "big/level.dat" &&
                      p.subText.starts_with("CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING");
    }
    EXPECT_TRUE(checking);
    EXPECT_TRUE(installing);
    EXPECT_EQ(context.posts.back().itemName, "");
    EXPECT_FLOAT_EQ(context.posts.back().subProgress, 1.0f);
    // No speed stays standing once the downloads are over.
    EXPECT_EQ(context.posts.back().downloadRate, -1);
    // The amount shown ends at the total: objects are counted as they arrive, installed files by their
    // listed sizes ("<done> <unit> <total> <unit>").
    const std::string& amount = context.posts.back().subText;
    const std::string prefix = "CRC_DOWNLOAD_AMOUNT TORRENT_STATE_DOWNLOADING ";
    ASSERT_TRUE(amount.starts_with(prefix)) << amount;
    std::istringstream sizes(amount.substr(prefix.size()));
    std::string doneNumber, doneUnit, totalNumber, totalUnit;
    sizes >> doneNumber >> doneUnit >> totalNumber >> totalUnit;
    EXPECT_EQ(doneNumber + doneUnit, totalNumber + totalUnit) << amount;
    const int firstRunObjects = objectRequests();
    EXPECT_EQ(firstRunObjects, 8);  // readme, click, été, empty, item.qpk, level.dat, log.txt, bundle.LZ

    FakePatcherContext again;
    again.config = context.config;
    PL_MessageList secondList;
    ASSERT_TRUE(run(again, secondList)) << secondList.GetText();
    EXPECT_EQ(objectRequests(), firstRunObjects);
    expectReleaseInstalled();
}

// Damage that kept a file's size and time passes the usual check, which trusts both and reads nothing;
// verifying reads every file and repairs what differs through the usual install (so a replaced pack's
// cache goes with it), and a second verifying run finds nothing to fetch, the empty file included.
TEST_F(CrcPatcherServed, VerifyingRepairsDamageThatKeptTheSizeAndTime) {
    ASSERT_TRUE(run(context, list)) << list.GetText();
    const std::string damaged[] = {"pack/item.qpk", "big/level.dat",
                                   "donn\xC3\xA9"
                                   "es/\xC3\xA9t\xC3\xA9.txt"};
    for (const std::string& name : damaged) ASSERT_TRUE(DamageKeepingSizeAndTime(game.file(name))) << name;
    game.write("pack/item_texcache.qpk", "built for the pack as it was");
    int objects = objectRequests();

    const struct {
        const char* name;
        bool verify;
        int objectsFetched;
        bool repaired;
    } runs[] = {
        {"the usual check", false, 0, false},
        {"verifying", true, 3, true},
        {"verifying again", true, 0, true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        FakePatcherContext checking;
        checking.config = context.config;
        checking.verifyFiles = r.verify;
        PL_MessageList lines;
        ASSERT_TRUE(run(checking, lines)) << lines.GetText();
        EXPECT_EQ(objectRequests() - objects, r.objectsFetched);
        objects = objectRequests();
        for (const std::string& name : damaged) {
            EXPECT_EQ(ReadWhole(game.file(name)) == releaseFiles().at(name), r.repaired) << name;
        }
        EXPECT_EQ(fs::exists(game.file("pack/item_texcache.qpk")), !r.repaired);
        // Verifying says so while it reads, and its fraction ends whole.
        const std::string count = r.verify ? "CRC_VERIFYING_COUNT 8 8" : "CRC_CHECKING_COUNT 8 8";
        const auto last = std::find_if(checking.posts.begin(), checking.posts.end(),
                                       [&](const PL_PatchProgress& p) { return p.subText == count; });
        ASSERT_NE(last, checking.posts.end());
        EXPECT_EQ(last->mainText, "TORRENT_STATE_CHECKING");
        EXPECT_FLOAT_EQ(last->subProgress, 1.0f);
    }
    expectReleaseInstalled();
}

// Each item's run leaves in the log what whoever supports the player needs: the version and whether it
// was reached (or why not), the files checked, changed, installed and removed, the bytes downloaded and
// the time, then the names.
TEST_F(CrcPatcherServed, TheLogTellsWhatEachRunDidOrWhyItFailed) {
    TempDir logs{"swarmfix-logs"};
    PL_Log_OpenFile(logs.file("run"));
    const bool updated = run(context, list);
    item.crcVersion = "v3";  // not published
    FakePatcherContext failing;
    failing.config = context.config;
    PL_MessageList failedList;
    const bool failed = run(failing, failedList);
    PL_Log_Close();
    ASSERT_TRUE(updated) << list.GetText();
    ASSERT_FALSE(failed);
    ASSERT_FALSE(failedList.Entries().empty());

    const std::string log = ReadWhole(logs.file("run.stdout.log"));
    std::uint64_t objectBytes = 0, listedBytes = 0;
    for (const PL_CrcEntry& e : entries) {
        objectBytes += fs::file_size(www.file("patch/v2/" + e.name + ".lz"));
        listedBytes += e.size;
        EXPECT_NE(log.find("\n  installed " + e.name + "\n"), std::string::npos) << e.name << "\n" << log;
    }
    const std::string url = nginx->Url("/patch");
    EXPECT_NE(
        log.find("CRC item " + url + ", version v2 reached: 8 files checked, 8 changed, 8 installed (" +
                 PL_Format_Bytes(listedBytes) + "), 2 removed, " + PL_Format_Bytes(objectBytes) + " downloaded in "),
        std::string::npos)
        << log;
    for (const char* cache : {"pack/item_texcache.qpk", "pack/item_texcache.qix"}) {
        EXPECT_NE(log.find("\n  removed " + game.file(cache) + "\n"), std::string::npos) << cache << "\n" << log;
    }
    EXPECT_NE(log.find("CRC item " + url + ", version v3 not reached: " + failedList.Entries().front().text),
              std::string::npos)
        << log;
}

// A password a publisher wrote into the item's URL reaches neither the log nor the lines: the URL is
// refused, and the summary says why without it (nor the blank lines that space out the player's text).
TEST_F(CrcPatcherServed, TheLogKeepsAPasswordInTheUrlOut) {
    TempDir logs{"swarmfix-logs"};
    PL_Log_OpenFile(logs.file("run"));
    const std::string url = nginx->Url("/patch");
    const std::size_t hostAt = url.find("://") + 3;
    item.crcPatchUrl = url.substr(0, hostAt) + "player:s3cret@" + url.substr(hostAt);
    const bool ran = run(context, list);
    PL_Log_Close();
    ASSERT_FALSE(ran);
    const std::string log = ReadWhole(logs.file("run.stdout.log")) + ReadWhole(logs.file("run.stderr.log"));
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(list.GetText().find("s3cret"), std::string::npos) << list.GetText();
    EXPECT_NE(
        log.find("CRC item " + url.substr(0, hostAt) + "***@" + url.substr(hostAt) + ", version v2 not reached: "),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("\\x0a"), std::string::npos) << log;
}

// The texture cache built from a game pack that the install replaces is gone before the new pack is in
// place: a kill between the two never leaves the new pack beside a cache that looks finished, which no
// later start would notice (the pack is then current). The order is read from the folder's events.
TEST_F(CrcPatcherServed, AStaleTextureCacheGoesBeforeTheNewPackIsInPlace) {
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, game.file("pack").c_str(), IN_DELETE | IN_MOVED_TO), 0);
    ASSERT_TRUE(run(context, list)) << list.GetText();
    std::vector<std::string> events;  // "-name" for a deletion, "+name" for a name moved in
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) events.push_back(((event->mask & IN_DELETE) ? "-" : "+") + std::string(event->name));
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);
    const auto cacheGone = std::find(events.begin(), events.end(), "-item_texcache.qpk");
    const auto packIn = std::find(events.begin(), events.end(), "+item.qpk");
    ASSERT_NE(cacheGone, events.end());
    ASSERT_NE(packIn, events.end());
    EXPECT_LT(cacheGone - events.begin(), packIn - events.begin()) << "the new pack came first";
}

TEST_F(CrcPatcherServed, ADamagedObjectFailsWithItsLineAndLeavesTheOldFile) {
    // A block that does not unpack, and a well-formed object of another content of the listed size.
    std::string otherContent;
    PL_LzObject_Pack("THE NEW README\n", otherContent);
    const std::string damaged = std::string("\x0f\0\0\0", 4) + "not an lzo block at all";
    struct Case {
        std::string name, object, line, old;
    };
    const Case cases[] = {
        {"readme.txt", damaged, "ERROR_LZO_DECOMPRESS\n", "the old readme\n"},
        {"readme.txt", otherContent, "OBJECT_CRC_MISMATCH", "the old readme\n"},
        // A file that travels unpacked is checked against the list all the same.
        {"bundle.LZ", "another bundle of any size", "OBJECT_CRC_MISMATCH", "the old bundle"},
    };
    const std::string goodReadme = ReadWhole(www.file("patch/v2/readme.txt.lz"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.line);
        www.write("patch/v2/readme.txt.lz", goodReadme);
        www.write("patch/v2/" + c.name + ".lz", c.object);
        game.write(c.name, c.old);
        FakePatcherContext fresh;
        fresh.config = context.config;
        PL_MessageList lines;
        EXPECT_FALSE(run(fresh, lines));
        // Each of the three attempts downloads the object afresh and fails with its own line.
        int failedAttempts = 0;
        for (std::size_t at = lines.GetText().find(c.line); at != std::string::npos;
             at = lines.GetText().find(c.line, at + 1)) {
            ++failedAttempts;
        }
        EXPECT_EQ(failedAttempts, 3) << lines.GetText();
        EXPECT_NE(lines.GetText().find("FAILED_DOWNLOAD_FILE - " + nginx->Url("/patch/v2/" + c.name + ".lz")),
                  std::string::npos)
            << lines.GetText();
        EXPECT_EQ(ReadWhole(game.file(c.name)), c.old);
        // The failed object is not kept for a later continuation.
        EXPECT_TRUE(fs::is_empty(partials.path()));
    }
}

TEST_F(CrcPatcherServed, ANameWhoseFolderIsALinkWritesNothingThroughIt) {
    TempDir outside{"swarmfix-outside"};
    fs::create_directory_symlink(outside.path(), game.file("data"));
    EXPECT_FALSE(run(context, list));
    EXPECT_NE(list.GetText().find("CRC_NAME_THROUGH_LINK"), std::string::npos) << list.GetText();
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// Whether the prefix is continued with a Range request is the download's own contract (and test); here
// the patcher must find the partial file under its key and end with the listed file.
TEST_F(CrcPatcherServed, APartialObjectLeftByAnEarlierRunEndsInstalled) {
    const PL_CrcEntry& big =
        *std::find_if(entries.begin(), entries.end(), [](const PL_CrcEntry& e) { return e.name == "big/level.dat"; });
    const std::string object = ReadWhole(www.file("patch/v2/big/level.dat.lz"));
    PL_CrcPatcher patcher(&context, partials.path());
    partials.write(fs::path(patcher.PartialPath(item, big)).filename().string(), object.substr(0, object.size() / 2));
    // Partial objects of other lists: one nobody continued for eight days, one of another item still
    // in progress, and a file that is not a partial object.
    const std::uint64_t day = 24ull * 3600 * 10000000;
    PL_File_SetLastWriteTime(partials.write("0badf00d-100-12345678.lz.part", "stale"), PL_FileSystem_Now() - 8 * day);
    PL_File_SetLastWriteTime(partials.write("0feedbee-100-12345678.lz.part", "recent"), PL_FileSystem_Now() - 6 * day);
    PL_File_SetLastWriteTime(partials.write("notes.txt", "not ours"), PL_FileSystem_Now() - 30 * day);
    ASSERT_TRUE(run(context, list)) << list.GetText();
    expectReleaseInstalled();
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(partials.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"0feedbee-100-12345678.lz.part", "notes.txt"}));
}

// A run killed while unpacking leaves its temporary file beside the target; the next run that installs
// that file removes it, and leaves alone what belongs to files it does not write.
TEST_F(CrcPatcherServed, ALeftoverOfAKilledInstallGoesWhenItsFileIsInstalled) {
    game.write("big/level.dat.swarmfix-Qz81Kd", bigContent().substr(0, 1000));
    game.write("readme.txt.swarmfix-0aB9zz", "half a readme");
    game.write("keep.txt.swarmfix-Mm12Nn", "not ours to remove");
    ASSERT_TRUE(run(context, list)) << list.GetText();
    expectReleaseInstalled();
    EXPECT_FALSE(fs::exists(game.file("big/level.dat.swarmfix-Qz81Kd")));
    EXPECT_FALSE(fs::exists(game.file("readme.txt.swarmfix-0aB9zz")));
    EXPECT_TRUE(fs::exists(game.file("keep.txt.swarmfix-Mm12Nn")));
}

// A file that cannot be put in place (its name is taken by a folder) ends the list with the write line;
// no file listed after it is replaced, and no temporary file stays behind.
TEST_F(CrcPatcherServed, AFileThatCannotBePutInPlaceEndsTheListAndNothingAfterItChanges) {
    game.write("data/log.txt/inside.txt", "a folder where the list has a file");
    EXPECT_FALSE(run(context, list));
    const std::string lines = list.GetText();
    EXPECT_NE(lines.find("FAILED_WRITE_FILE 21"), std::string::npos) << lines;
    EXPECT_NE(lines.find("FAILED_DOWNLOAD_FILE - " + nginx->Url("/patch/v2/data/log.txt.lz")), std::string::npos)
        << lines;
    EXPECT_EQ(ReadWhole(game.file("data/log.txt/inside.txt")), "a folder where the list has a file");
    // Listed after it: the old readme and pack stay.
    EXPECT_EQ(ReadWhole(game.file("readme.txt")), "the old readme\n");
    EXPECT_EQ(ReadWhole(game.file("pack/item.qpk")), "old pack");
    for (const auto& e : fs::recursive_directory_iterator(game.path())) {
        EXPECT_EQ(e.path().string().find(".swarmfix-"), std::string::npos) << e.path();
    }
}

namespace {

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// An installed file keeps the mode of the file it replaces, so a program stays a program; the release's
// list of executables gives new programs, and current ones that lost it, their execute bits.
TEST_F(CrcPatcherServed, InstalledFilesKeepTheirModeAndTheReleasesProgramsBecomeExecutable) {
    const std::vector<PL_CrcEntry> v3 = PublishRelease(www, "patch/v3",
                                                       {{"bin/current.sh", "same\n"},
                                                        {"bin/game", "#!/bin/sh\necho new\n"},
                                                        {"bin/tool", "a new tool"},
                                                        {"plain.txt", "new text"},
                                                        {"private.cfg", "new settings"}});
    www.write("patch/v3/executables",
              "# programs of the release\r\nbin/game\r\nbin\\tool\r\nbin/current.sh\r\nnot/listed\r\n");
    item.crcVersion = "v3";
    game.write("bin/game", "#!/bin/sh\necho old\n");
    ASSERT_EQ(::chmod(game.file("bin/game").c_str(), 0755), 0);
    game.write("private.cfg", "old settings");
    ASSERT_EQ(::chmod(game.file("private.cfg").c_str(), 0600), 0);
    game.write("bin/current.sh", "same\n");  // current, but copied without its execute bits
    PL_File_SetLastWriteTime(game.file("bin/current.sh"), v3[0].LastWriteTime());
    ASSERT_EQ(::chmod(game.file("bin/current.sh").c_str(), 0644), 0);

    ASSERT_TRUE(run(context, list)) << list.GetText();
    const unsigned fresh = 0666 & ~currentUmask();
    EXPECT_EQ(ReadWhole(game.file("bin/game")), "#!/bin/sh\necho new\n");
    EXPECT_EQ(modeOf(game.file("bin/game")), 0755u);
    EXPECT_EQ(modeOf(game.file("bin/tool")), fresh | (fresh & 0444) >> 2);
    EXPECT_EQ(modeOf(game.file("bin/current.sh")), 0755u);
    EXPECT_EQ(modeOf(game.file("private.cfg")), 0600u);
    EXPECT_EQ(modeOf(game.file("plain.txt")), fresh);
    EXPECT_FALSE(fs::exists(game.file("not/listed")));
}

// A damaged line is a file that would never be installed: the list is refused, naming the line.
TEST_F(CrcPatcherServed, ADamagedListIsRefusedNamingItsLineAndNothingIsInstalled) {
    const std::string good = ReadWhole(www.file("patch/v2/crclist"));
    www.write("patch/v2/crclist", good + "1a2b3c4d -5 1 2 extra.bin\r\n");
    const int damagedLine = static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 1;
    EXPECT_FALSE(run(context, list));
    EXPECT_EQ(list.GetText(), "CRC_LIST_DAMAGED_AT INVALID_CRC_TABLE " + std::to_string(damagedLine) + "\n");
    EXPECT_EQ(ReadWhole(game.file("readme.txt")), "the old readme\n");
    EXPECT_EQ(objectRequests(), 0);
}

// A partial object of a version the list no longer wants goes as soon as the list has been checked;
// other items' partial objects stay.
TEST_F(CrcPatcherServed, APartialObjectOfAnotherVersionGoesOnceTheListNoLongerWantsIt) {
    PL_CrcPatcher patcher(&context, partials.path());
    PL_CrcEntry oldReadme = ReleaseEntry("readme.txt", "the readme of v1\n", 1);
    const std::string unwanted = patcher.PartialPath(item, oldReadme);
    partials.write(fs::path(unwanted).filename().string(), "half an old object");
    PL_PatchItem other = item;
    other.crcPatchUrl = nginx->Url("/other-game");
    const std::string othersPartial = patcher.PartialPath(other, oldReadme);
    partials.write(fs::path(othersPartial).filename().string(), "another item's");
    ASSERT_TRUE(patcher.Run(item, list)) << list.GetText();
    EXPECT_FALSE(fs::exists(unwanted));
    EXPECT_TRUE(fs::exists(othersPartial));
}

// A listed file whose folder exists as a file: the line names both.
TEST_F(CrcPatcherServed, AFolderThatExistsAsAFileIsNamedWithTheFileThatNeedsIt) {
    game.write("data/sound", "a file where the list needs a folder");
    EXPECT_FALSE(run(context, list));
    EXPECT_NE(list.GetText().find("CRC_FOLDER_IS_FILE data/sound/ui/click.wav " + game.file("data/sound") + "\n"),
              std::string::npos)
        << list.GetText();
    EXPECT_EQ(ReadWhole(game.file("data/sound")), "a file where the list needs a folder");
}

// A stop while a file unpacks ends the run at once: no temporary file stays beside the game files and
// the downloaded object stays for the next run, which installs the file without downloading it again.
TEST_F(CrcPatcherServed, AStopDuringAnUnpackKeepsThePartialObjectForTheNextRun) {
    std::string large;
    for (int i = 0; large.size() < (6u << 20); ++i) large += "record " + std::to_string(i) + " of a large level\n";
    PublishRelease(www, "patch/v5", {{"big/large.dat", large}});
    item.crcVersion = "v5";
    // Stops as soon as the install's temporary file exists, that is while the object unpacks.
    struct StopWhenUnpacking : FakePatcherContext {
        std::string folder;
        mutable bool stopped = false;  // a stop request stays
        bool KeepRunning() const override {
            std::error_code ignored;
            for (const auto& e : fs::directory_iterator(folder, ignored)) {
                stopped = stopped || e.path().filename().string().find(".swarmfix-") != std::string::npos;
            }
            return !stopped && FakePatcherContext::KeepRunning();
        }
    } stopping;
    stopping.folder = game.file("big");
    stopping.config = context.config;
    EXPECT_FALSE(run(stopping, list));
    EXPECT_EQ(list.GetText(), "");
    EXPECT_FALSE(fs::exists(game.file("big/large.dat")));
    for (const auto& e : fs::recursive_directory_iterator(game.path())) {
        EXPECT_EQ(e.path().string().find(".swarmfix-"), std::string::npos) << e.path();
    }
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(partials.path())) kept += fs::file_size(e.path());
    EXPECT_EQ(kept, ReadWhole(www.file("patch/v5/big/large.dat.lz")).size());

    const int requests = objectRequests();
    FakePatcherContext again;
    again.config = context.config;
    PL_MessageList secondList;
    ASSERT_TRUE(run(again, secondList)) << secondList.GetText();
    EXPECT_TRUE(ReadWhole(game.file("big/large.dat")) == large);
    // Asked once more with a Range from its end, which nginx answers without the body.
    EXPECT_LE(objectRequests(), requests + 1);
}
