// The self-update's decisions, in-process: a fake worker context, an in-process HTTP server for the
// new patcher and its signature, and small shell scripts as "patchers" that record how they were
// started. The real program's hand-over runs in the console and window process tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <optional>
#include <sstream>

#include "base/crc32.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "fake_patcher_context.h"
#include "patch/crc/lz_object_writer.h"
#include "patch/selfupdate/minisign.h"
#include "patch/selfupdate/patcher_install.h"
#include "patch/selfupdate/self_update.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "support/disk_full_line.h"
#include "support/random_bytes.h"
#include "support/run_program.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// A "patcher" that writes its arguments, one per line, to started.log in its folder. The log is
// written aside and renamed in, so a reader never sees some of the arguments and not the rest.
std::string scriptPatcher(const std::string& version) {
    return "#!/bin/sh\n# " + version +
           "\nfor a in \"$@\"; do echo \"$a\"; done > started.part && mv started.part started.log\n";
}

std::uint32_t crcOf(const std::string& bytes) { return PL_Crc32(bytes.data(), bytes.size()); }

std::string signatureOf(const PL_MinisignSecretKey& key, const std::string& bytes) {
    const auto signature =
        PL_Minisign_Sign(key, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "release 2");
    return PL_Minisign_SignatureFile(signature, "signature");
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Destroy();
        PL_LocaleTable::Set("NEW_PATCHER_SIGNATURE_ERROR", "unsigned: %s");
        saved = fs::current_path();
        fs::current_path(game.path());
        ASSERT_TRUE(PL_Minisign_GenerateKey(key));
        ASSERT_TRUE(PL_Minisign_GenerateKey(otherKey));
        reset();
    }
    // A fresh game folder and announcement for the next case of a table.
    void reset() {
        context = FakePatcherContext{};
        settings = PL_SelfUpdateSettings{};
        fs::remove(game.file("Patcher.new"));
        game.write("Patcher", oldPatcher);
        fs::permissions(game.file("Patcher"), fs::perms::owner_all);
        served["/patcher"] = newPatcher;
        ASSERT_TRUE(PL_LzObject_Pack(newPatcher, served["/patcher.lz"]));
        context.config.newPatcherUrl = server.Url("/patcher");
        context.config.newPatcherCRC32 = crcOf(newPatcher);
        context.config.newPatcherPath = game.file("Patcher.new");
        context.config.curPatcherPath = game.file("Patcher");
        settings.executablePath = game.file("Patcher");
        // A copy asked to end gets this long before it is killed; it ends at once, so the wait
        // only counts on a loaded machine, where a short one would turn the ask into a kill.
        settings.replace.endWait = std::chrono::milliseconds(5000);
        settings.replace.endPause = std::chrono::milliseconds(0);
        settings.replace.copyRetryWait = std::chrono::milliseconds(10);
    }
    void TearDown() override {
        fs::current_path(saved);
        PL_LocaleTable::Destroy();
    }
    void deployKey() { settings.publicKey = PL_Minisign_PublicKeyLine(key.PublicKey()); }

    PL_SelfUpdateOutcome check() {
        list.Clear();
        return PL_SelfUpdate(context, settings).Check(list);
    }
    // The arguments the patcher at path was started with (empty when it was not started).
    Strings startedWith(const std::string& folder) {
        const std::string log = folder + "/started.log";
        if (!waitUntil([&] { return fs::exists(log); })) {
            return {};
        }
        Strings args;
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);) args.push_back(line);
        fs::remove(log);
        return args;
    }
    // A start happens before the check returns; its script writes within moments.
    bool nothingStarted(const std::string& folder) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !fs::exists(folder + "/started.log");
    }
    Strings requested() {
        Strings targets;
        for (const auto& request : server.Requests()) targets.push_back(request.target);
        return targets;
    }

    TempDir game;
    fs::path saved;
    const std::string oldPatcher = scriptPatcher("version 1");
    const std::string newPatcher = scriptPatcher("version 2");
    std::map<std::string, std::string> served;
    PL_TestHttpServer server{[this](const PL_TestHttpRequest& r) {
        const auto found = served.find(r.target);
        return found == served.end() ? PL_TestHttpResponse::Status(404, "")
                                     : PL_TestHttpResponse::ForRange(found->second, r);
    }};
    FakePatcherContext context;
    PL_SelfUpdateSettings settings;
    PL_MessageList list;
    PL_MinisignSecretKey key, otherKey;
};

}  // namespace

TEST_F(SelfUpdateTest, TheOldPatcherDownloadsAnnouncesStartsTheNewOneAndStepsAside) {
    const struct {
        const char* url;
        std::string prefix;
        bool console;
        bool verify;
        Strings arguments;
    } cases[] = {
        {"/patcher", "", false, false, {"-u", game.file("Patcher")}},
        {"/patcher.lz", "sub dir/\"x\"", true, false, {"-u", game.file("Patcher"), "-p", "sub dir/\"x\"", "--console"}},
        // The new patcher carries on the patch, so it checks the game files as this run was asked to.
        {"/patcher", "", true, true, {"-u", game.file("Patcher"), "--console", "--verify"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        reset();
        context.config.newPatcherUrl = server.Url(c.url);
        context.urlPrefix = c.prefix;
        settings.console = c.console;
        context.verifyFiles = c.verify;
        EXPECT_EQ(check(), PL_SelfUpdateOutcome::HandedOver);
        EXPECT_EQ(readFile(game.file("Patcher.new")), newPatcher);
        EXPECT_TRUE((fs::status(game.file("Patcher.new")).permissions() & fs::perms::owner_exec) != fs::perms::none);
        EXPECT_EQ(startedWith(game.path()), c.arguments);
        EXPECT_EQ(context.messages, Strings{"NEW_PATCHER_START"});
        EXPECT_EQ(context.hides, 2);  // one from the start, one from the check
        EXPECT_TRUE(context.newPatcherPending);
        EXPECT_EQ(readFile(game.file("Patcher")), oldPatcher);  // the new one replaces it, not this one
        EXPECT_TRUE(fs::is_empty(game.file("temp/objects")));   // the partial object went once installed
    }
}

TEST_F(SelfUpdateTest, NothingIsDownloadedOrStartedWhenThereIsNothingToDo) {
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"this patcher is current", [&] { game.write("Patcher", newPatcher); }},
        {"no CRC announced", [&] { context.config.newPatcherCRC32 = 0; }},
        {"no URL", [&] { context.config.newPatcherUrl.clear(); }},
        {"no new patcher path (the merge leaves the program folder)",
         [&] { context.config.newPatcherPath = game.path() + "/"; }},
        {"the new and the current patcher are one file", [&] { context.config.newPatcherPath = game.file("PATCHER"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.arrange();
        EXPECT_EQ(check(), PL_SelfUpdateOutcome::Continue);
        EXPECT_EQ(requested(), Strings{});
        EXPECT_FALSE(fs::exists(game.file("Patcher.new")));
        EXPECT_TRUE(nothingStarted(game.path()));
        EXPECT_EQ(context.messages, Strings{});
        EXPECT_EQ(context.hides, 0);
    }
}

TEST_F(SelfUpdateTest, AFileAlreadyInPlaceWithTheRightCrcIsStartedWithoutADownload) {
    game.write("Patcher.new", newPatcher);
    fs::permissions(game.file("Patcher.new"), fs::perms::owner_all);
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::HandedOver);
    EXPECT_EQ(requested(), Strings{});
    EXPECT_EQ(startedWith(game.path()), (Strings{"-u", game.file("Patcher")}));

    // With a key, only its signature is fetched.
    deployKey();
    served["/patcher.minisig"] = signatureOf(key, newPatcher);
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::HandedOver);
    EXPECT_EQ(requested(), Strings{"/patcher.minisig"});
    EXPECT_EQ(startedWith(game.path()), (Strings{"-u", game.file("Patcher")}));
}

TEST_F(SelfUpdateTest, ADownloadThatIsNotTheAnnouncedPatcherIsNeitherKeptNorStarted) {
    served["/patcher"] = scriptPatcher("version 3");
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::Continue);
    EXPECT_FALSE(fs::exists(game.file("Patcher.new")));
    EXPECT_TRUE(nothingStarted(game.path()));
    EXPECT_EQ(context.messages, Strings{});                                 // the run goes on quietly; the log says why
    EXPECT_EQ(requested(), (Strings{"/patcher", "/patcher", "/patcher"}));  // three attempts, each afresh
    for (const auto& entry : fs::directory_iterator(game.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
    }
}

TEST_F(SelfUpdateTest, WithAKeyOnlyAPatcherSignedByItIsStarted) {
    deployKey();
    std::string tampered = signatureOf(key, newPatcher);
    tampered.replace(tampered.find("release 2"), 9, "release 9");
    const struct {
        const char* what;
        std::optional<std::string> signature;  // none: the server has no signature
        const char* why;
        bool fileFound = false;  // the patcher is already at new_patcher_path rather than downloaded
    } cases[] = {
        {"signed by the key", signatureOf(key, newPatcher), ""},
        {"no signature", std::nullopt, "no signature could be downloaded"},
        {"not minisign's format", "untrusted comment: x\nsigned, honestly\n", "not in minisign's format"},
        {"another file's signature", signatureOf(key, oldPatcher), "does not match the file"},
        {"the trusted comment changed", tampered, "does not match the file"},
        {"another key's signature", signatureOf(otherKey, newPatcher), "made with another key"},
        {"a file found in place, signed by another key", signatureOf(otherKey, newPatcher), "made with another key",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        deployKey();
        if (c.fileFound) game.write("Patcher.new", newPatcher);
        served.erase("/patcher.minisig");
        if (c.signature) served["/patcher.minisig"] = *c.signature;
        const bool valid = std::string(c.why).empty();

        EXPECT_EQ(check(), valid ? PL_SelfUpdateOutcome::HandedOver : PL_SelfUpdateOutcome::Continue);
        EXPECT_EQ(fs::exists(game.file("Patcher.new")), valid);
        if (valid) {
            EXPECT_EQ(startedWith(game.path()), (Strings{"-u", game.file("Patcher")}));
        } else {
            EXPECT_TRUE(nothingStarted(game.path()));
        }
        if (valid) {
            EXPECT_EQ(context.messages, Strings{"NEW_PATCHER_START"});
        } else {
            ASSERT_EQ(context.messages.size(), 1u);
            EXPECT_EQ(context.messages[0].rfind("unsigned: ", 0), 0u) << context.messages[0];
            EXPECT_NE(context.messages[0].find(c.why), std::string::npos) << context.messages[0];
            EXPECT_EQ(context.hides, 0);
            EXPECT_FALSE(context.newPatcherPending);
        }
        for (const auto& entry : fs::directory_iterator(game.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
        }
    }

    // A key that is not a key accepts nothing.
    reset();
    settings.publicKey = "RWQ-not-a-key";
    served["/patcher.minisig"] = signatureOf(key, newPatcher);
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::Continue);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_NE(context.messages[0].find("updatePublicKey"), std::string::npos) << context.messages[0];
}

TEST_F(SelfUpdateTest, TheNewPatcherReplacesTheCurrentOneAndStartsIt) {
    // Started from where it was downloaded, the new patcher runs the check itself.
    game.write("Patcher.new", newPatcher);
    fs::permissions(game.file("Patcher.new"), fs::perms::owner_all);
    settings.executablePath = game.file("Patcher.new");
    context.urlPrefix = "pre";
    deployKey();
    served["/patcher.minisig"] = signatureOf(key, newPatcher);
    PL_SelfUpdate update(context, settings);
    EXPECT_TRUE(update.IsRunningAsNewPatcher());
    EXPECT_EQ(update.Check(list), PL_SelfUpdateOutcome::HandedOver);
    EXPECT_EQ(readFile(game.file("Patcher")), newPatcher);
    EXPECT_EQ(startedWith(game.path()), (Strings{"-s", "-p", "pre"}));
    EXPECT_EQ(context.questions, Strings{});  // it is the announced patcher: nothing to ask
    EXPECT_EQ(context.hides, 2);
    EXPECT_TRUE(context.newPatcherPending);
}

TEST_F(SelfUpdateTest, ANewPatcherThatCannotReplaceTheCurrentOneFailsTheRun) {
    game.write("Patcher.new", newPatcher);
    fs::permissions(game.file("Patcher.new"), fs::perms::owner_all);
    settings.executablePath = game.file("Patcher.new");
    // A folder stands where the current patcher is: no copy can replace it.
    fs::remove(game.file("Patcher"));
    fs::create_directories(game.file("Patcher/inside"));
    context.config.curPatcherPath = game.file("Patcher");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::Failed);
    // Every attempt was made, with its wait between.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              (settings.replace.copyAttempts - 1) * settings.replace.copyRetryWait);
    EXPECT_EQ(context.messages, Strings{"NEW_PATCHER_CHANGE_ERROR"});
    EXPECT_EQ(list.GetText(), "NEW_PATCH_UNKNOWN_ERROR\n");
    EXPECT_TRUE(nothingStarted(game.path()));
    EXPECT_TRUE(fs::is_directory(game.file("Patcher/inside")));
    EXPECT_FALSE(context.newPatcherPending);

    // Running from the new patcher's path with other bytes than announced: the player is asked, and a
    // no (a console without a terminal answers no) changes nothing.
    fs::remove_all(game.file("Patcher"));
    reset();
    game.write("Patcher.new", scriptPatcher("a local build"));
    settings.executablePath = game.file("Patcher.new");
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::Failed);
    EXPECT_EQ(context.questions, Strings{"NEW_PATCHER_MANUAL_CHANGING"});
    EXPECT_EQ(context.messages, Strings{"NEW_PATCHER_CHANGE_ERROR"});
    // As the new patcher it first put the announced patcher in the current one's place; its own
    // bytes were not copied there, and nothing was started.
    EXPECT_EQ(readFile(game.file("Patcher")), newPatcher);
    EXPECT_TRUE(nothingStarted(game.path()));
}

TEST_F(SelfUpdateTest, InstallKeepsTheTargetUntilTheCheckedFileIsAccepted) {
    // The accepted file is the one that lands; a refused one never does, and nothing is left behind.
    game.write("target", "previous");
    const std::string url = server.Url("/patcher.lz");
    std::string seen;
    EXPECT_EQ(PL_SelfUpdate_InstallPatcher(
                  context, url, game.file("target"), crcOf(newPatcher),
                  [&](const std::string& file) {
                      seen = readFile(file);
                      return false;
                  },
                  &list),
              PL_PatcherInstall::Refused);
    EXPECT_EQ(seen, newPatcher);  // unpacked and checked before it was asked about
    EXPECT_EQ(readFile(game.file("target")), "previous");
    EXPECT_TRUE(fs::is_empty(game.file("temp/objects")));
    EXPECT_EQ(PL_SelfUpdate_InstallPatcher(
                  context, url, game.file("target"), crcOf(newPatcher), [](const std::string&) { return true; }, &list),
              PL_PatcherInstall::Installed);
    EXPECT_EQ(readFile(game.file("target")), newPatcher);
    Strings names;
    for (const auto& entry : fs::directory_iterator(game.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"Patcher", "target", "temp"}));

    // An object announcing more than a patcher may be is refused before anything is written.
    std::string huge = served["/patcher.lz"];
    huge[3] = '\x7f';
    served["/huge.lz"] = huge;
    EXPECT_EQ(PL_SelfUpdate_InstallPatcher(
                  context, server.Url("/huge.lz"), game.file("target"), crcOf(newPatcher),
                  [](const std::string&) { return true; }, &list),
              PL_PatcherInstall::Failed);
    EXPECT_EQ(readFile(game.file("target")), newPatcher);
}

// A disk that is full or read-only where the new patcher goes ends its install at the first write it
// refuses, the partial object's or the new patcher's own: the object is fetched once, kept, and the line
// names the cause rather than a bad download. Once the amount the line names is freed, the next run
// completes.
TEST_F(SelfUpdateTest, ADiskThatRefusesTheNewPatcherEndsItsInstallAtOnceAndSaysWhy) {
    enum class Refusal { Full, ReadOnly };
    const struct {
        const char* what;
        const char* url;
        bool partialsOnTheDisk;  // the partial folder (under the working folder) is on the refusing disk
        Refusal refusal;
    } cases[] = {
        {"the partial object meets the full disk", "/big.lz", true, Refusal::Full},
        {"the unpacked patcher meets it, the object on another disk", "/big.lz", false, Refusal::Full},
        {"the patcher served as it is meets it", "/big", false, Refusal::Full},
        {"the disk is read-only", "/big.lz", false, Refusal::ReadOnly},
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string big = randomBytes(2 << 20, 7);
    served["/big"] = big;
    ASSERT_TRUE(PL_LzObject_Pack(big, served["/big.lz"]));
    const auto fetches = [&](const char* url) {
        const Strings targets = requested();
        return std::count(targets.begin(), targets.end(), std::string(url));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mountPoint{"swarmfix-disk"};
        const std::string disk = mountPoint.file("disk");
        SmallTmpfs small(disk, "8m");
        if (!small.Mounted()) GTEST_SKIP() << "needs root to mount a small file system";
        fs::current_path(c.partialsOnTheDisk ? disk : game.path());
        // The patcher that is there stays until its successor is whole (the new patcher's own route
        // writes over the current patcher).
        const std::string target = disk + "/Patcher";
        std::ofstream(target, std::ios::binary) << oldPatcher;
        const std::string filler = disk + "/filler.bin";
        if (c.refusal == Refusal::ReadOnly) {
            ASSERT_EQ(std::system(("mount -o remount,ro " + disk).c_str()), 0);
        } else {
            // Another program left half a MiB: less than the patcher needs.
            std::ofstream(filler, std::ios::binary) << std::string(fs::space(disk).available - kMiB / 2, 'f');
        }
        const auto install = [&] {
            list.Clear();
            return PL_SelfUpdate_InstallPatcher(
                context, server.Url(c.url), target, crcOf(big), [](const std::string&) { return true; }, &list);
        };
        const auto before = fetches(c.url);
        EXPECT_EQ(install(), PL_PatcherInstall::Failed);
        EXPECT_EQ(fetches(c.url) - before, 1) << "the patcher was fetched again for the same disk";
        const std::string text = list.GetText();
        for (const char* wrong : {"FAILED_DOWNLOAD_FILE", "ERROR_LZO_DECOMPRESS", "OBJECT_CRC_MISMATCH"}) {
            EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        }
        EXPECT_EQ(readFile(target), oldPatcher);
        for (const auto& entry : fs::directory_iterator(disk)) {
            EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
        }

        if (c.refusal == Refusal::ReadOnly) {
            EXPECT_NE(text.find("CRC_DISK_READ_ONLY " + disk), std::string::npos) << text;
            ASSERT_EQ(std::system(("mount -o remount,rw " + disk).c_str()), 0);
        } else {
            EXPECT_NE(text.find("FAILED_WRITE_FILE " + std::to_string(ENOSPC)), std::string::npos) << text;
            // Free what the line asks, in the new patcher's folder.
            const DiskFullLine line = FindDiskFullLine(text);
            ASSERT_TRUE(line.found) << text;
            EXPECT_EQ(line.unit, "MiB") << text;
            EXPECT_EQ(line.folder, disk) << text;
            const std::uint64_t toFree = line.bytes;
            EXPECT_GT(toFree, 0u);
            // No more than the object and the patcher both, with the rounding up.
            EXPECT_LE(toFree, 2 * big.size() + 2 * kMiB) << text;
            fs::resize_file(filler, fs::file_size(filler) - std::min<std::uint64_t>(toFree, fs::file_size(filler)));
        }
        EXPECT_EQ(install(), PL_PatcherInstall::Installed) << list.GetText();
        EXPECT_TRUE(readFile(target) == big);
        fs::current_path(game.path());
    }
}

TEST_F(SelfUpdateTest, ARunningCopyOfThePreviousDownloadIsEndedFirstWithAKeyOnlyForASignedFile) {
    const std::string probe = (fs::path(PL_Platform_ExecutablePath()).parent_path() / "process_probe").string();
    fs::copy_file(probe, game.file("Patcher.new"));
    pid_t previous = 0;
    ASSERT_EQ(PL_Process_Start(game.file("Patcher.new"), "sleep", &previous), 0);
    ASSERT_TRUE(waitUntil([&] {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(previous) + "/exe", e) == game.file("Patcher.new");
    }));
    int status = 0;

    // The server's path alone does not get a process ended where a key is deployed.
    deployKey();
    served["/patcher.minisig"] = signatureOf(otherKey, newPatcher);
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::Continue);
    EXPECT_EQ(::waitpid(previous, &status, WNOHANG), 0);

    settings.publicKey.clear();
    EXPECT_EQ(check(), PL_SelfUpdateOutcome::HandedOver);
    ASSERT_EQ(::waitpid(previous, &status, 0), previous);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(readFile(game.file("Patcher.new")), newPatcher);
    EXPECT_EQ(startedWith(game.path()), (Strings{"-u", game.file("Patcher")}));
}
