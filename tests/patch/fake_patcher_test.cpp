// A patcher written against the narrow context, tested with the fake context alone; and the worker
// checked as the real context behind it.
#include <gtest/gtest.h>

#include "base/rate_queue.h"
#include "base/worker_registry.h"
#include "fake_patcher_context.h"
#include "patch/patch_thread.h"
#include "patch/selfupdate/self_update.h"

namespace {

// A small patcher of the kind the CRC and torrent patchers are: it walks named files, reports each,
// applies a bandwidth limit the player chose, and asks the player before replacing a file it finds
// changed locally.
class FileWalkPatcher {
public:
    // Keeps only a reference, so the context has to outlive the patcher.
    explicit FileWalkPatcher(PL_PatcherContext& context) : m_context(context) {}

    // Returns true once the whole list is walked, also for an empty one, and false when a stop cut
    // it short. A refused replacement is not a failure.
    bool Run(const std::vector<std::string>& files, const std::vector<std::string>& locallyChanged) {
        m_context.SetMainText("Checking");
        for (const std::string& file : files) {
            // Asked once per file, before anything is reported for it, so a stop leaves no file
            // half reported.
            if (!m_context.KeepRunning()) {
                return false;
            }
            std::uint32_t limit = 0;
            // Empties the queue at each file so that the newest limit wins: 100 followed by 200
            // leaves 200. With nothing queued the earlier limit stays in force.
            while (m_context.PopBandwidthLimit(limit)) {
                appliedLimit = limit;
            }
            m_context.SetItemName(file);
            const bool changed = std::find(locallyChanged.begin(), locallyChanged.end(), file) != locallyChanged.end();
            // The player is asked only about a changed file, as && skips the question otherwise. A
            // kept file gets no sub progress but still completes its step and is posted below, so
            // the step count matches the files walked.
            if (changed && !m_context.AskYesNo("Replace " + file + "?")) {
                m_context.ShowMessage(file + " kept");
            } else {
                m_context.SetSubProgress(1.0f, 1.0f);
            }
            m_context.SetRates(1000, 10);
            // The step is completed before the post, so the record posted for the third of three
            // files already shows step 3.
            m_context.CompleteStep();
            m_context.PostProgress();
        }
        return true;
    }

    std::uint32_t appliedLimit = 0;

private:
    PL_PatcherContext& m_context;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(FakePatcherTest, ReportsEachFileAsksAboutLocalChangesAndTakesTheLatestLimit) {
    FakePatcherContext context;
    // CompleteStep does not move past stepCount, so the expected final step of 3 depends on
    // setting this before the run.
    context.progress.stepCount = 3;
    context.limits = {100, 200};
    context.answers = {false};
    FileWalkPatcher patcher(context);
    ASSERT_TRUE(patcher.Run({"a.dat", "b.dat", "c.dat"}, {"b.dat"}));

    ASSERT_EQ(context.posts.size(), 3u);
    Strings names;
    for (const PL_PatchProgress& p : context.posts) names.push_back(p.itemName);
    EXPECT_EQ(names, (Strings{"a.dat", "b.dat", "c.dat"}));
    EXPECT_EQ(context.posts.back().step, 3);
    EXPECT_EQ(context.posts.back().downloadRate, 1000);
    EXPECT_EQ(context.questions, (Strings{"Replace b.dat?"}));
    EXPECT_EQ(context.messages, (Strings{"b.dat kept"}));
    EXPECT_EQ(patcher.appliedLimit, 200u);
}

TEST(FakePatcherTest, AStopEndsTheWalkBeforeTheNextFile) {
    FakePatcherContext context;
    // The question before a.dat is answered true and the one before b.dat false, which leaves
    // exactly one post.
    context.stopAfterQuestions = 1;
    FileWalkPatcher patcher(context);
    EXPECT_FALSE(patcher.Run({"a.dat", "b.dat", "c.dat"}, {}));
    EXPECT_EQ(context.posts.size(), 1u);
}

namespace {

class SilentHost : public PL_PatchHost {
public:
    void PostProgress(const PL_PatchProgress& p) override { posted.push_back(p); }
    void PostHide() override { ++hides; }
    void PostFinished() override {}
    void PostComplete(const std::string&) override {}
    void PostError(const std::string&) override {}
    void PostNotice(const std::string&, int, int) override {}
    PL_NoticeAnswer& NoticeAnswer() override { return m_answer; }
    void PostConfig(const PL_PatchConfig&) override {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Questions share the list with messages, and the answer is yes. That is why the worker test
    // finds only "Replace a.dat?" there and no "kept" line.
    bool AskYesNo(const std::string& text) override {
        messages.push_back(text);
        return true;
    }
    void ShowMainWindow(bool) override {}
    void LaunchGame() override {}
    void SetNewPatcherPending(bool pending) override { newPatcherPending = pending; }

    std::vector<PL_PatchProgress> posted;
    Strings messages;
    int hides = 0;
    bool newPatcherPending = false;

private:
    PL_NoticeAnswer m_answer;
};

}  // namespace

TEST(FakePatcherTest, TheWorkerIsTheContextItsPatchersGet) {
    PL_WorkerRegistry workers;
    PL_RateQueue bandwidth;
    PL_WorkerSetup setup(workers, bandwidth);
    setup.urlPrefix = "sub";
    SilentHost host;
    PL_PatchThread worker(setup, host, PL_CreateDefaultPatcherFactory(PL_SelfUpdateSettings{}));
    // The patcher sees the worker only through the base class, so the calls below go through the
    // same interface that the fake implements.
    PL_PatcherContext& context = worker;

    // Pushed into the queue given to the worker's setup; it has to come out of PopBandwidthLimit
    // during the run.
    bandwidth.Push(300);
    // Two steps for three files, so that the third CompleteStep meets the upper limit.
    worker.m_progress.stepCount = 2;
    FileWalkPatcher patcher(context);
    ASSERT_TRUE(patcher.Run({"a.dat", "b.dat", "c.dat"}, {"a.dat"}));
    EXPECT_EQ(patcher.appliedLimit, 300u);
    ASSERT_EQ(host.posted.size(), 3u);
    EXPECT_EQ(host.posted.back().itemName, "c.dat");
    EXPECT_EQ(host.posted.back().step, 2);  // never beyond the phase's count
    EXPECT_EQ(host.messages, (Strings{"Replace a.dat?"}));
    EXPECT_EQ(context.UrlPrefix(), "sub");

    context.SetSwarmCounts(1, 2, 3, 4);
    EXPECT_EQ(context.Progress().seedTotal, 4);
    context.PostHide();
    context.SetNewPatcherPending(true);
    EXPECT_EQ(host.hides, 1);
    EXPECT_TRUE(host.newPatcherPending);

    EXPECT_TRUE(context.KeepRunning());
    worker.RequestStop();
    EXPECT_FALSE(context.KeepRunning());
    // Run asks before its first file, so after the stop request d.dat is not reached.
    EXPECT_FALSE(patcher.Run({"d.dat"}, {}));
}
