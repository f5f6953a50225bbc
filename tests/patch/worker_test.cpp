// The worker's sequence, driven against an in-process HTTP server, with a host that records what the
// front end would be told and fake patchers that record what they were asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "archive/file_loaders.h"
#include "base/launch_flags.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/rate_queue.h"
#include "base/worker_registry.h"
#include "patch/patch_thread.h"
#include "platform/executable.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// What the front end saw, in order; progress reports are kept apart so orders stay readable.
class RecordingHost : public PL_PatchHost {
public:
    // The empty event name is the marker that makes add() file the report under m_progress, so
    // tests can compare Events() as a whole list however many progress reports a run posts.
    void PostProgress(const PL_PatchProgress& p) override { add("", p); }
    void PostHide() override { add("hide"); }
    void PostFinished() override { add("finished"); }
    void PostComplete(const std::string& text) override { add("complete:" + text); }
    void PostError(const std::string& text) override { add("error:" + text); }
    // The answer is given inside the post itself, before the call returns. With noticeAnswer unset
    // nobody answers, and the worker's wait runs until setup.noticeWait is over.
    void PostNotice(const std::string& url, int w, int h) override {
        add("notice:" + url + ":" + std::to_string(w) + "x" + std::to_string(h));
        if (noticeAnswer) m_answer.Answer(*noticeAnswer);
    }
    PL_NoticeAnswer& NoticeAnswer() override { return m_answer; }
    void PostConfig(const PL_PatchConfig& c) override {
        add("config");
        config = c;
    }
    void ShowMessage(const std::string& text) override { add("message:" + text); }
    // Every question is refused, and it is recorded too, so a question that a test does not expect
    // breaks its exact event comparison.
    bool AskYesNo(const std::string& text) override {
        add("ask:" + text);
        return false;
    }
    void ShowMainWindow(bool show) override { add(show ? "show" : "hide-window"); }
    void LaunchGame() override { add("launch"); }
    void SetNewPatcherPending(bool) override {}
    bool IdleAfterFinish() const override { return false; }

    // Returns a copy taken under the lock, because the worker posts from its own thread while a
    // test may be reading.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    std::vector<PL_PatchProgress> Progress() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_progress;
    }
    // Gives the first error without its six-character prefix "error:". The placeholder keeps "no
    // error posted" apart from an error with an empty text, which is what a refused notice
    // produces.
    std::string Error() const {
        for (const std::string& e : Events())
            if (e.rfind("error:", 0) == 0) return e.substr(6);
        return "<no error>";
    }

    // Three states: accept, refuse, or unset for no answer at all. It is read without the lock, so
    // set it before the worker starts.
    std::optional<bool> noticeAnswer;
    // The configuration posted last. It is written outside the lock, so read it only after the
    // worker has been joined.
    PL_PatchConfig config;

private:
    // Sorts by the name alone: an empty one stores p, any other one is stored as an event and p is
    // dropped. An error with an empty text still counts as an event, because its prefix is already
    // part of the name.
    void add(std::string event, const PL_PatchProgress& p = {}) {
        std::lock_guard<std::mutex> g(m_lock);
        if (event.empty()) {
            m_progress.push_back(p);
        } else {
            m_events.push_back(std::move(event));
        }
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
    std::vector<PL_PatchProgress> m_progress;
    PL_NoticeAnswer m_answer;
};

// One log shared by the factory and the patchers it makes, so its order is the order of calls
// across all of them. They hold it by reference, so it has to outlive the worker that owns them.
struct Calls {
    std::mutex lock;
    std::vector<std::string> log;
    void add(std::string s) {
        std::lock_guard<std::mutex> g(lock);
        log.push_back(std::move(s));
    }
};

class FakeCrc : public PL_CrcPatcherBase {
public:
    FakeCrc(Calls& calls, std::string failOn) : m_calls(calls), m_failOn(std::move(failOn)) {}
    // The call is logged before the outcome is decided, so a failing item shows up in the log as
    // well. The line added on failure is what the host later receives as "error:crc failed\n".
    bool Run(const PL_PatchItem& item, PL_MessageList& list) override {
        m_calls.add("crc:" + item.crcPatchUrl);
        if (item.crcPatchUrl == m_failOn) {
            list.AddLine("crc failed", 2);
            return false;
        }
        return true;
    }

private:
    Calls& m_calls;
    std::string m_failOn;
};

class FakeTorrent : public PL_TorrentPatcherBase {
public:
    FakeTorrent(Calls& calls, bool setupOk) : m_calls(calls), m_setupOk(setupOk) {}
    // Logged even when it fails, which lets a test see that "close" still follows a failed setup.
    bool Setup(PL_MessageList& list) override {
        m_calls.add("setup");
        if (!m_setupOk) list.AddLine("setup failed", 2);
        return m_setupOk;
    }
    // Joins the URLs of one call with commas: two items handed over together would read
    // "torrent:a,b", while two separate calls give two entries. The log therefore shows how the
    // worker groups the items.
    bool Run(const std::vector<PL_PatchItem>& items, PL_MessageList&) override {
        std::string urls;
        for (const PL_PatchItem& item : items) urls += (urls.empty() ? "" : ",") + item.torrentUrl;
        m_calls.add("torrent:" + urls);
        return true;
    }
    bool SeedAndPause(PL_MessageList&) override {
        m_calls.add("seed");
        return true;
    }
    void Close() override { m_calls.add("close"); }

private:
    Calls& m_calls;
    bool m_setupOk;
};

// Its public switches decide what the worker meets. They have to be set before the factory is
// moved into the worker, which is what the configure hook of the fixture is for.
class FakeFactory : public PL_PatcherFactory {
public:
    FakeFactory(Calls& calls) : m_calls(calls) {}
    std::unique_ptr<PL_CrcPatcherBase> CreateCrcPatcher(PL_PatcherContext&) override {
        // A null pointer stands for a build that has no patcher of this kind; the worker has to
        // report such items instead of running them.
        return crc ? std::make_unique<FakeCrc>(m_calls, crcFailOn) : nullptr;
    }
    std::unique_ptr<PL_TorrentPatcherBase> CreateTorrentPatcher(PL_PatcherContext&) override {
        return torrent ? std::make_unique<FakeTorrent>(m_calls, setupOk) : nullptr;
    }
    bool BuildTextureCache(PL_PatcherContext&, PL_MessageList& list) override {
        m_calls.add("texture-cache");
        if (textureCacheFails) list.AddLine("no texture cache", kPL_MessageError);
        return !textureCacheFails;
    }
    // Only the Failed outcome adds a line. A hand-over is not an error and leaves the list as it
    // is.
    PL_SelfUpdateOutcome CheckSelfUpdate(PL_PatcherContext&, PL_MessageList& list) override {
        m_calls.add("self-update");
        if (selfUpdate == PL_SelfUpdateOutcome::Failed) list.AddLine("cannot replace", kPL_MessageError);
        return selfUpdate;
    }
    bool IsRunningAsNewPatcher(PL_PatcherContext&) override { return false; }

    // By default both patchers exist and everything succeeds, so a test changes only the switch it
    // is about.
    bool crc = true, torrent = true, setupOk = true, textureCacheFails = false;
    std::string crcFailOn;
    PL_SelfUpdateOutcome selfUpdate = PL_SelfUpdateOutcome::Continue;

private:
    Calls& m_calls;
};

// Deletions are logged as "deleted:<name>" by watching which marker files are gone afterwards.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale table is shared by the whole process. Clearing it first keeps strings of
        // other tests out, and only the texts these tests compare are set.
        PL_LocaleTable::Destroy();
        PL_LocaleTable::Set("XML_PARSING_ERROR", "XML error");
        PL_LocaleTable::Set("REMOTE_CONFIG_OPEN_ERROR", "remote config cannot be opened");
        PL_LocaleTable::Set("INTERNET_CONNECT_ERROR", "cannot connect %s (%d)");
        PL_LocaleTable::Set("TORRENT_STATE_FINISHED", "Finished");
        saved = fs::current_path();
        // Relative paths such as "local.xml" and those of delete_info now resolve inside the
        // temporary folder. The working directory belongs to the process, so TearDown has to put
        // it back.
        fs::current_path(game.path());
        setup.localConfigPath = "local.xml";
        setup.remoteConfigPath = server.Url("/patch.xml");
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the process has left the temporary
        // folder by the time the game member goes away.
        fs::current_path(saved);
        PL_LocaleTable::Destroy();
    }
    // Runs the worker to its end and returns the host's events.
    std::vector<std::string> run(std::chrono::milliseconds noticeWait = std::chrono::hours(1)) {
        auto factoryPtr = std::make_unique<FakeFactory>(calls);
        // Ownership moves into the worker below, so this pointer is good only while the worker
        // lives and not after run() has returned.
        factory = factoryPtr.get();
        configure(*factory);
        // The default of one hour is far longer than the 20 seconds allowed below, so a notice
        // that a test did not expect fails the run instead of passing for a timeout.
        setup.noticeWait = noticeWait;
        PL_PatchThread worker(setup, host, std::move(factoryPtr));
        if (beforeStart) beforeStart(worker);
        EXPECT_TRUE(worker.Start());
        EXPECT_TRUE(workers.WaitAllThreadsDone(std::chrono::seconds(20)));
        // Joining before the events are read makes sure that nothing more is posted and that
        // host.config can be read without a lock.
        worker.Join();
        return host.Events();
    }
    std::vector<std::string> callLog() {
        std::lock_guard<std::mutex> g(calls.lock);
        return calls.log;
    }

    TempDir game;
    fs::path saved;
    std::string remoteDocument = "<torrent_config/>";
    PL_TestHttpServer server{[this](const PL_TestHttpRequest& r) {
        return r.target == "/patch.xml" ? PL_TestHttpResponse::Ok(remoteDocument)
                                        : PL_TestHttpResponse::Status(404, "");
    }};
    PL_WorkerRegistry workers;
    PL_RateQueue bandwidth;
    PL_WorkerSetup setup{workers, bandwidth};
    RecordingHost host;
    Calls calls;
    FakeFactory* factory = nullptr;
    std::function<void(FakeFactory&)> configure = [](FakeFactory&) {};
    std::function<void(PL_PatcherContext&)> beforeStart;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(WorkerTest, AConfigurationWithoutItemsRunsToTheEnd) {
    const Strings events = run();
    EXPECT_EQ(events, (Strings{"show", "config", "complete:", "finished"}));
    // Without torrent items the torrent patcher is not even set up, so neither "setup" nor "close"
    // appears.
    EXPECT_EQ(callLog(), (Strings{"self-update", "texture-cache"}));
    const auto progress = host.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().mainText, "Finished");
    EXPECT_FLOAT_EQ(progress.back().totalProgress, 1.0f);
    EXPECT_EQ(host.config.bandwidthRange, (std::vector<int>{10, 30, 50, 80, 100}));
}

TEST_F(WorkerTest, ATextureCacheThatIsNotBuiltIsNoCompletion) {
    remoteDocument = R"(<torrent_config><background_patch crcpatch_url="http://127.0.0.1:1/bg"/></torrent_config>)";
    configure = [](FakeFactory& f) { f.textureCacheFails = true; };
    EXPECT_EQ(run(), (Strings{"show", "config", "error:no texture cache\n"}));
    // The background item is missing from the log: the texture cache comes before the background
    // items, and its failure ends the run there.
    EXPECT_EQ(callLog(), (Strings{"self-update", "texture-cache"}));
}

TEST_F(WorkerTest, AfterAHandOverOrItsFailureNothingIsPatched) {
    remoteDocument = R"(<torrent_config>
        <foreground_patch crcpatch_url="http://127.0.0.1:1/a" torrent_url="http://127.0.0.1:1/t.torrent"/>
        <background_patch crcpatch_url="http://127.0.0.1:1/b"/>
        <delete_info path="before.txt"/><delete_info path="after.txt" after_patch="1"/>
      </torrent_config>)";
    // Both marker files exist beforehand, so finding them afterwards proves that neither the
    // before nor the after deletions ran.
    game.write("before.txt", "x");
    game.write("after.txt", "x");
    // Handed over: the new patcher patches this folder, so this one touches nothing and lets its front
    // end close (the completion closes a window whose new patcher is pending).
    configure = [](FakeFactory& f) { f.selfUpdate = PL_SelfUpdateOutcome::HandedOver; };
    // There is no "finished" here, unlike in a run that reaches its end.
    EXPECT_EQ(run(), (Strings{"show", "config", "complete:"}));
    EXPECT_EQ(callLog(), (Strings{"self-update"}));
    EXPECT_TRUE(fs::exists(game.file("before.txt")));
    EXPECT_TRUE(fs::exists(game.file("after.txt")));

    // A new patcher that could not replace the current one ends the run with its line.
    calls.log.clear();
    // A second host, because the fixture's one still holds the events of the first run. For the
    // same reason the worker is built by hand here: run() always reports to the fixture's host.
    RecordingHost failedHost;
    configure = [](FakeFactory& f) { f.selfUpdate = PL_SelfUpdateOutcome::Failed; };
    auto factoryPtr = std::make_unique<FakeFactory>(calls);
    configure(*factoryPtr);
    PL_PatchThread worker(setup, failedHost, std::move(factoryPtr));
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(workers.WaitAllThreadsDone(std::chrono::seconds(20)));
    worker.Join();
    EXPECT_EQ(failedHost.Events(), (Strings{"show", "config", "error:cannot replace\n"}));
    EXPECT_EQ(callLog(), (Strings{"self-update"}));
    EXPECT_TRUE(fs::exists(game.file("before.txt")));
}

TEST_F(WorkerTest, ItemsRunInOrderAndAFailingCrcItemEndsTheRun) {
    remoteDocument = R"(<torrent_config>
        <foreground_patch crcpatch_url="http://127.0.0.1:1/a" torrent_url="http://127.0.0.1:1/t.torrent"/>
        <foreground_patch crcpatch_url="http://127.0.0.1:1/b"/>
        <foreground_patch crcpatch_url="http://127.0.0.1:1/c"/>
        <background_patch crcpatch_url="http://127.0.0.1:1/d"/>
      </torrent_config>)";
    configure = [](FakeFactory& f) { f.crcFailOn = "http://127.0.0.1:1/b"; };
    const Strings events = run();
    EXPECT_EQ(events, (Strings{"show", "config", "error:crc failed\n"}));
    // Both patchers are made once; the torrent part of an element runs before its CRC part.
    EXPECT_EQ(callLog(), (Strings{"self-update", "setup", "torrent:http://127.0.0.1:1/t.torrent",
                                  "crc:http://127.0.0.1:1/a", "crc:http://127.0.0.1:1/b", "close"}));
}

TEST_F(WorkerTest, EachTorrentItemRunsOnceInItsPlace) {
    remoteDocument = R"(<torrent_config>
        <foreground_patch torrent_url="http://127.0.0.1:1/a.torrent"/>
        <foreground_patch crcpatch_url="http://127.0.0.1:1/b"/>
        <foreground_patch torrent_url="http://127.0.0.1:1/c.torrent"/>
      </torrent_config>)";
    run();
    EXPECT_EQ(callLog(),
              (Strings{"self-update", "setup", "torrent:http://127.0.0.1:1/a.torrent", "crc:http://127.0.0.1:1/b",
                       "torrent:http://127.0.0.1:1/c.torrent", "texture-cache", "seed", "close"}));
}

TEST_F(WorkerTest, AFailedTorrentSetupRunsNothing) {
    remoteDocument = R"(<torrent_config><foreground_patch torrent_url="http://127.0.0.1:1/t"/>
        <delete_info path="before.txt"/></torrent_config>)";
    game.write("before.txt", "x");
    configure = [](FakeFactory& f) { f.setupOk = false; };
    EXPECT_EQ(run(), (Strings{"show", "config", "error:setup failed\n"}));
    // The patcher is closed although its setup returned false.
    EXPECT_EQ(callLog(), (Strings{"self-update", "setup", "close"}));
    // The before deletion has not happened either, so a setup that fails leaves the folder as it
    // was.
    EXPECT_TRUE(fs::exists(game.file("before.txt")));
}

TEST_F(WorkerTest, ItemsThisBuildCannotApplyFailWithAClearLine) {
    remoteDocument = R"(<torrent_config><foreground_patch crcpatch_url="http://127.0.0.1:1/a"/></torrent_config>)";
    // The factory now returns null for the CRC patcher, and the message has to name the item's
    // URL.
    configure = [](FakeFactory& f) { f.crc = false; };
    run();
    EXPECT_EQ(host.Error(), "This patcher cannot apply CRC patch items (crcpatch_url='http://127.0.0.1:1/a')\n");
}

TEST_F(WorkerTest, NoDataPatchSkipsTheForegroundButNotTheRest) {
    setup.launchFlags = PL_FLAG_NO_DATA_PATCH;
    remoteDocument = R"(<torrent_config>
        <foreground_patch crcpatch_url="fg"/><background_patch crcpatch_url="bg"/>
        <delete_info path="before.txt"/><delete_info path="after.txt" after_patch=""/></torrent_config>)";
    game.write("before.txt", "x");
    game.write("after.txt", "x");
    EXPECT_EQ(run(), (Strings{"show", "config", "complete:", "finished"}));
    // Besides item fg, the self-update check is skipped too. The background item still runs, after
    // the texture cache.
    EXPECT_EQ(callLog(), (Strings{"texture-cache", "crc:bg"}));
    // Before deletions belong to the skipped foreground part, while the one marked after_patch is
    // carried out.
    EXPECT_TRUE(fs::exists(game.file("before.txt")));
    EXPECT_FALSE(fs::exists(game.file("after.txt")));
}

TEST_F(WorkerTest, AutoStartLaunchesTheGameInsteadOfReportingCompletion) {
    setup.launchFlags = PL_FLAG_AUTO_START;
    // "launch" takes the place of "complete:", and "finished" follows in both cases.
    EXPECT_EQ(run(), (Strings{"show", "config", "launch", "finished"}));
}

TEST_F(WorkerTest, DeletionsRunBeforeAndAfterLocalOnesFirstAndStayInsideTheFolder) {
    fs::create_directories(game.file("sub/empty"));
    for (const char* f : {"local-before.txt", "remote-before.txt", "remote-after.txt", "sub/x.dat"}) game.write(f, "x");
    const std::string outside = game.write("../outside-" + std::to_string(::getpid()) + ".txt", "keep");
    game.write("local.xml", R"(<torrent_config><delete_info path="local-before.txt"/></torrent_config>)");
    remoteDocument = R"(<torrent_config>
        <delete_info path="remote-before.txt"/><delete_info path="sub\x.dat"/>
        <delete_info path="remote-after.txt" after_patch="no"/><delete_info path="sub/empty" after_patch="1"/>
        <delete_info path="../outside-)" +
                     std::to_string(::getpid()) + R"(.txt"/>
        <delete_info path=")" +
                     outside + R"("/></torrent_config>)";
    run();
    for (const char* gone : {"local-before.txt", "remote-before.txt", "remote-after.txt", "sub/x.dat", "sub/empty"}) {
        EXPECT_FALSE(fs::exists(game.file(gone))) << gone;
    }
    EXPECT_EQ(readFile(outside), "keep");
    fs::remove(outside);
}

TEST_F(WorkerTest, LocalEntriesComeFirstInTheDeletionList) {
    game.write("local.xml", R"(<torrent_config><delete_info path="L"/></torrent_config>)");
    remoteDocument = R"(<torrent_config><delete_info path="R"/></torrent_config>)";
    auto factoryPtr = std::make_unique<FakeFactory>(calls);
    PL_PatchThread worker(setup, host, std::move(factoryPtr));
    PL_MessageList list;
    // LoadConfig is called directly on a worker that is never started, so the list can be looked
    // at before any deletion is carried out.
    ASSERT_TRUE(worker.LoadConfig(list));
    ASSERT_EQ(worker.m_deleteList.size(), 2u);
    EXPECT_EQ(worker.m_deleteList[0].path, "L");
    EXPECT_EQ(worker.m_deleteList[1].path, "R");
}

// A stop cut the foreground short: nothing may tell the player that the game is complete or start it,
// and no gauge reaches 100 %; the after-patch deletions of the same run still happen.
TEST_F(WorkerTest, AStopDuringTheForegroundIsNeitherCompleteNorStartedButStillRunsTheAfterDeletions) {
    // The first CRC item asks every worker to stop, as the window does when it closes.
    class StoppingCrc : public PL_CrcPatcherBase {
    public:
        StoppingCrc(PL_WorkerRegistry& r, Calls& c) : registry(r), calls(c) {}
        bool Run(const PL_PatchItem& item, PL_MessageList&) override {
            calls.add("crc:" + item.crcPatchUrl);
            // The stop is asked for in the middle of an item that then succeeds, so the run is cut
            // short by the stop and not by a failure.
            registry.RequestStopAllThreads();
            return true;
        }
        PL_WorkerRegistry& registry;
        Calls& calls;
    };
    class StoppingFactory : public FakeFactory {
    public:
        using FakeFactory::FakeFactory;
        std::unique_ptr<PL_CrcPatcherBase> CreateCrcPatcher(PL_PatcherContext&) override {
            return std::make_unique<StoppingCrc>(*registry, *calls);
        }
        // The inherited constructor takes only the log, which the base keeps private. These two
        // are therefore set after construction, and must be set before the factory moves into the
        // worker, since CreateCrcPatcher dereferences both.
        Calls* calls = nullptr;
        PL_WorkerRegistry* registry = nullptr;
    };
    remoteDocument = R"(<torrent_config><foreground_patch crcpatch_url="one"/><foreground_patch crcpatch_url="two"/>
        <background_patch crcpatch_url="three"/><delete_info path="after.txt" after_patch="1"/></torrent_config>)";
    // Both endings have to be suppressed: without flags a full run would post "complete:", with
    // the auto start flag it would post "launch".
    for (const std::uint32_t flags : {0u, std::uint32_t{PL_FLAG_AUTO_START}}) {
        SCOPED_TRACE(flags);
        // Written anew in each round, because the round before has deleted it.
        game.write("after.txt", "x");
        RecordingHost recorded;
        Calls stopCalls;
        // A registry for each round keeps the stop asked for in one round away from the next and
        // from the fixture's own registry.
        PL_WorkerRegistry registry;
        PL_WorkerSetup stopSetup{registry, bandwidth};
        stopSetup.localConfigPath = setup.localConfigPath;
        stopSetup.remoteConfigPath = setup.remoteConfigPath;
        stopSetup.launchFlags = flags;
        auto f = std::make_unique<StoppingFactory>(stopCalls);
        f->calls = &stopCalls;
        f->registry = &registry;
        PL_PatchThread worker(stopSetup, recorded, std::move(f));
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(registry.WaitAllThreadsDone(std::chrono::seconds(20)));
        worker.Join();
        {
            std::lock_guard<std::mutex> g(stopCalls.lock);
            // Items two and three never run, yet the texture cache step is still reached after the
            // stop.
            EXPECT_EQ(stopCalls.log, (Strings{"self-update", "crc:one", "texture-cache"}));
        }
        EXPECT_FALSE(fs::exists(game.file("after.txt")));
        // Not even "finished" or an error is posted: to the host a stopped run simply goes quiet
        // after its configuration.
        EXPECT_EQ(recorded.Events(), (Strings{"show", "config"}));
        for (const PL_PatchProgress& p : recorded.Progress()) {
            EXPECT_LT(p.totalProgress, 1.0f) << p.mainText;
            EXPECT_NE(p.mainText, "Finished");
        }
    }
}

// The notice as the worker handles it, one row per situation: which local document counts (on disk,
// archived in the program, none), whether the remote version is newer, and the player's answer
// (accepted, refused, none in time). Each row runs in a fresh game folder.
struct NoticeCase {
    const char* name;
    const char* remote;                         // the remote configuration
    const char* onDisk = nullptr;               // local.xml in the game folder before the run
    const char* archived = nullptr;             // local.xml archived in the program
    std::optional<bool> answer = std::nullopt;  // none: the player does not answer
    std::chrono::milliseconds wait = std::chrono::hours(1);
    const char* localPath = "local.xml";
    Strings events;
    const char* localAfter = nullptr;  // local.xml after the run; null: there is none
    int portRangeBegin = 0;            // the configuration's port range start, when the row names one
};

class WorkerNoticeTest : public WorkerTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(WorkerNoticeTest, Run) {
    const NoticeCase& c = GetParam();
    remoteDocument = c.remote;
    if (c.onDisk) game.write("local.xml", c.onDisk);
    if (c.archived) {
        PL_File_SetSfxArchivePath(game.write("patcher", "PROGRAM" + buildZip({{"local.xml", c.archived, 0}}).bytes));
    }
    setup.localConfigPath = c.localPath;
    host.noticeAnswer = c.answer;
    const auto start = std::chrono::steady_clock::now();
    const Strings events = run(c.wait);
    const auto took = std::chrono::steady_clock::now() - start;
    PL_File_SetSfxArchivePath("");
    EXPECT_EQ(events, c.events);
    if (c.localAfter) {
        EXPECT_EQ(readFile(game.file("local.xml")), c.localAfter);
    } else {
        EXPECT_FALSE(fs::exists(game.file("local.xml")));
    }
    if (c.portRangeBegin) {
        EXPECT_EQ(host.config.portRangeBegin, c.portRangeBegin);
    }
    // A notice nobody answers holds the run for the whole wait, not less.
    const bool asked =
        std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("notice:", 0) == 0; });
    if (asked && !c.answer) {
        EXPECT_GE(took, c.wait);
    }
}

const NoticeCase kNoticeCases[] = {
    {.name = "AcceptedRecordsTheNewVersionAndTheRunGoesOnWithTheOldLocalValues",
     .remote = R"(<torrent_config notice_ver="5" notice_url="http://127.0.0.1:1/notice.html" notice_width="800"/>)",
     .onDisk = R"(<torrent_config notice_ver="4" port_range="7000~7010"/>)",
     .answer = true,
     .events = {"show", "notice:http://127.0.0.1:1/notice.html:800x480", "config", "complete:", "finished"},
     .localAfter = "<torrent_config notice_ver='5'/>",
     // The local document still counted for this run.
     .portRangeBegin = 7000},
    {.name = "RefusedEndsTheRunWithoutAMessage",
     .remote = R"(<torrent_config notice_ver="5"/>)",
     .answer = false,
     .events = {"show", "notice::640x480", "error:"}},
    {.name = "UnansweredInTimeEndsTheRunWithoutAMessage",
     .remote = R"(<torrent_config notice_ver="1"/>)",
     .wait = std::chrono::milliseconds(300),
     .events = {"show", "notice::640x480", "error:"}},
    {.name = "NotAskedWhenTheLocalVersionIsNotOlder",
     .remote = R"(<torrent_config notice_ver="5"/>)",
     .onDisk = R"(<torrent_config notice_ver="5"/>)",
     .events = {"show", "config", "complete:", "finished"},
     .localAfter = R"(<torrent_config notice_ver="5"/>)"},
    // The archive ships an old notice version; the player has since accepted a newer notice. A notice
    // asked in the next two rows would end the run after its short wait.
    {.name = "TheLocalDocumentOnDiskWinsOverTheArchivedOne",
     .remote = R"(<torrent_config notice_ver="5"/>)",
     .onDisk = R"(<torrent_config notice_ver="5"/>)",
     .archived = R"(<torrent_config notice_ver="1"/>)",
     .wait = std::chrono::milliseconds(200),
     .events = {"show", "config", "complete:", "finished"},
     .localAfter = R"(<torrent_config notice_ver="5"/>)"},
    {.name = "TheArchivedLocalDocumentCountsWhenTheDiskHasNone",
     .remote = R"(<torrent_config notice_ver="5"/>)",
     .archived = R"(<torrent_config notice_ver="5"/>)",
     .wait = std::chrono::milliseconds(200),
     .events = {"show", "config", "complete:", "finished"}},
    {.name = "AcceptedButTheLocalDocumentCannotBeWrittenFailsTheRunAndNamesTheFile",
     .remote = R"(<torrent_config notice_ver="5"/>)",
     .answer = true,
     .localPath = "no-such-folder/local.xml",
     .events = {"show", "notice::640x480",
                "error:Cannot write the local configuration 'no-such-folder/local.xml' (No such file or directory)\n"}},
};

INSTANTIATE_TEST_SUITE_P(Notice, WorkerNoticeTest, ::testing::ValuesIn(kNoticeCases),
                         [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, TheLocalConfigurationIsReplacedWholeAndLeavesNoTemporaryFile) {
    remoteDocument = R"(<torrent_config notice_ver="7"/>)";
    // The 4096 spaces make the old file much longer than the new one, so writing over it without
    // cutting it would leave old bytes behind and fail the comparison.
    game.write("local.xml", std::string(4096, ' ') + R"(<torrent_config notice_ver="6"/>)");
    host.noticeAnswer = true;
    run();
    EXPECT_EQ(readFile(game.file("local.xml")), "<torrent_config notice_ver='7'/>");
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(game.path())) ++names;
    // The game folder held only local.xml, so a second name would be a temporary file left behind.
    EXPECT_EQ(names, 1u);
}

TEST_F(WorkerTest, ALocalDocumentThatFailsToParseEndsTheRun) {
    // The start tag is cut off. A missing local document is accepted, as other tests show, but a
    // damaged one ends the run before any "config".
    game.write("local.xml", "<torrent_config notice_ver='1'");
    // The parser's line, then the worker's naming the file.
    EXPECT_EQ(run(), (Strings{"show", "error:XML error\nXML error: local.xml\n"}));
}

TEST_F(WorkerTest, UnreachableRemoteConfiguration) {
    // Relies on nothing listening on port 1 of the loopback address, so the connection fails
    // without leaving the machine.
    setup.remoteConfigPath = "http://127.0.0.1:1/patch.xml";
    EXPECT_EQ(run(), (Strings{"show", "error:cannot connect 127.0.0.1:1 (7)\nremote config cannot be opened\n"}));
}

TEST_F(WorkerTest, ARemotePathOutsideTheProgramFolderEndsTheRunBeforeTheNoticeIsWritten) {
    remoteDocument = R"(<torrent_config notice_ver="2" save_dir="../elsewhere"/>)";
    host.noticeAnswer = true;
    const Strings events = run();
    ASSERT_FALSE(events.empty());
    // rfind with position 0 tests for a prefix. The wording of the message is left open; it only
    // has to be an error that names the offending path.
    EXPECT_EQ(events.back().rfind("error:", 0), 0u) << events.back();
    EXPECT_NE(events.back().find("../elsewhere"), std::string::npos) << events.back();
    // The notice would have been accepted, which normally writes this file. Its absence shows that
    // the path is checked first.
    EXPECT_FALSE(fs::exists(game.file("local.xml")));
}

TEST_F(WorkerTest, BrokenRemoteConfiguration) {
    remoteDocument = "<torrent_config><foreground_patch";
    run();
    // The parser's line comes first, then the worker's with the URL, which is built from the
    // server because it is not a fixed text.
    EXPECT_EQ(host.Error(), "XML error\nXML error: " + server.Url("/patch.xml") + "\n");
}

TEST_F(WorkerTest, ProgressHelpers) {
    PL_PatchThread worker(setup, host, std::make_unique<FakeFactory>(calls));
    worker.m_progress.stepCount = 4;
    worker.m_progress.step = 1;
    // The first value moves the total within the current step, the second is the gauge of the step
    // itself: (1 + 0.5) / 4 = 0.375 for the total, and 0.25 for the sub progress.
    worker.SetSubProgress(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(worker.m_progress.totalProgress, 0.375f);
    EXPECT_FLOAT_EQ(worker.m_progress.subProgress, 0.25f);
    // With no steps there is nothing to divide by, so the total has to keep its last value.
    worker.m_progress.stepCount = 0;
    worker.AdvanceTotal(1.0f);
    EXPECT_FLOAT_EQ(worker.m_progress.totalProgress, 0.375f);  // unchanged without steps
    worker.SetMainText("m");
    worker.SetSubText("s", true);
    EXPECT_EQ(worker.m_progress.showMainPercent, 1);
    EXPECT_EQ(worker.m_progress.showSubPercent, 1);
}

// What no download may replace: the program itself and the settings documents it reads.
TEST_F(WorkerTest, ThePatchersLearnTheProgramsOwnFiles) {
    setup.urlSettingsPath = "pre/Swarmfix.url.xml";
    PL_PatchThread worker(setup, host, std::make_unique<FakeFactory>(calls));
    // The order is fixed: the executable, the local configuration, the URL settings. Both
    // documents appear exactly as set up, relative to the program folder, and the worker need not
    // be started for this.
    EXPECT_EQ(worker.OwnFiles(), (Strings{PL_Platform_ExecutablePath(), "local.xml", "pre/Swarmfix.url.xml"}));
}
