#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/core/app_context.h"
#include "app/core/arg_line.h"
#include "app/core/logged_command_line.h"
#include "app/core/one_shot_modes.h"
#include "app/core/startup.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/rate_queue.h"
#include "base/worker_registry.h"
#include "platform/file_replace.h"
#include "platform/instance.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(ArgLine, JoinsQuotesAndSplitsAgain) {
    const char* argv[] = {"/opt/My Game/swarmfix", "-p", "a b", "\"already quoted\"", nullptr, "", "-s"};
    const PL_ArgLine line = PL_ArgLine::Build(7, argv);
    EXPECT_EQ(line.joined, "\"/opt/My Game/swarmfix\" -p \"a b\" \"already quoted\"  -s");
    EXPECT_EQ(line.firstArgumentLength, std::string("\"/opt/My Game/swarmfix\"").size());
    EXPECT_EQ(line.tokens, (std::vector<std::string>{"/opt/My Game/swarmfix", "-p", "a b", "already quoted", "-s"}));
    EXPECT_EQ(line.ArgumentsAfterFirst(), "-p \"a b\" \"already quoted\"  -s");

    const char* one[] = {"prog"};
    EXPECT_EQ(PL_ArgLine::Build(1, one).ArgumentsAfterFirst(), "");
}

TEST(RateQueue, KeepsOrderAndRecyclesNodes) {
    PL_RateQueue queue;
    std::uint32_t v = 0;
    EXPECT_FALSE(queue.Pop(v));
    for (int round = 0; round < 100; ++round) {
        for (std::uint32_t i = 0; i < 3; ++i) queue.Push(round * 10 + i);
        for (std::uint32_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue.Pop(v));
            EXPECT_EQ(v, round * 10 + i);
        }
        EXPECT_FALSE(queue.Pop(v));
    }
    // Steady use reuses the nodes it already has.
    EXPECT_LE(queue.AllocatedNodes(), 5u);
    EXPECT_GE(PL_RateQueueLayout::ProducerOffset() - PL_RateQueueLayout::ConsumerOffset(),
              PL_RateQueue::kEndSeparation);
}

TEST(RateQueue, OneProducerOneConsumerUnderLoad) {
    PL_RateQueue queue;
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        for (std::uint32_t i = 1; i <= kCount; ++i) queue.Push(i);
    });
    std::uint32_t expected = 1;
    std::uint32_t v = 0;
    while (expected <= kCount) {
        if (queue.Pop(v)) {
            ASSERT_EQ(v, expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_FALSE(queue.Pop(v));
}

namespace {
class FakeWorker : public PL_StoppableWorker {
public:
    FakeWorker(PL_WorkerRegistry& registry, bool obeys) : m_registry(registry), m_obeys(obeys) {}
    ~FakeWorker() override {
        if (m_thread.joinable()) m_thread.join();
    }
    void RequestStop() override {
        m_stopRequested = true;
        if (m_obeys) {
            // Leaves the registry from its own thread, as a worker does when its loop ends.
            m_thread = std::thread([this] { m_registry.RemoveThread(this); });
        }
    }
    std::atomic<bool> m_stopRequested{false};

private:
    PL_WorkerRegistry& m_registry;
    bool m_obeys;
    std::thread m_thread;
};
}  // namespace

TEST(WorkerRegistry, StopsWorkersAndAbandonsThoseThatStayTooLong) {
    PL_WorkerRegistry registry;                                    // outlives the workers, whose threads leave it
    EXPECT_TRUE(registry.StopAll(std::chrono::milliseconds(10)));  // nothing to stop
    // Workers that leave the moment they are asked must not make the walk skip the others.
    std::vector<std::unique_ptr<FakeWorker>> quick;
    for (int i = 0; i < 20; ++i) {
        quick.push_back(std::make_unique<FakeWorker>(registry, true));
        registry.AddThread(quick.back().get());
    }
    EXPECT_TRUE(registry.StopAll(std::chrono::milliseconds(5000)));
    for (const auto& w : quick) EXPECT_TRUE(w->m_stopRequested);
    EXPECT_EQ(registry.Count(), 0u);

    FakeWorker good(registry, true), stubborn(registry, false);
    registry.AddThread(&stubborn);
    registry.AddThread(&good);
    EXPECT_FALSE(registry.StopAll(std::chrono::milliseconds(200)));
    EXPECT_TRUE(stubborn.m_stopRequested);
    EXPECT_EQ(registry.Count(), 0u);
    registry.RemoveThread(&stubborn);  // a late leave is harmless
}

TEST(AppContextDeathTest, ProcessEndsWhenAWorkerWillNotStop) {
    EXPECT_EXIT(
        {
            PL_AppContext context;
            FakeWorker stubborn(context.m_workers, false);
            context.m_workers.AddThread(&stubborn);
            context.ShutdownWorkers(3, std::chrono::milliseconds(50));
            std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(Startup, LoadsSettingsAndPinsTheVersionText) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    dir.write("game/Swarmfix.url.xml", "<u localConfigPath='l' remoteConfigPath='r' languagePath='lang.xml'/>");
    dir.write(
        "game/lang.xml",
        "<torrent_locale><string key='TEXT_PATCHER_VER'>v9.9</string><string key='NOTICE'>N</string></torrent_locale>");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.file("game"));
    {
        PL_AppContext context;
        PL_Startup_ApplyCommandLine(context, PL_CommandLineOptions{}, "game");
        EXPECT_EQ(PL_Startup_Run(context, dir.file("game/game.exe")), PL_StartupResult::Ready);
        EXPECT_EQ(context.m_urlSettings.languagePath, "lang.xml");
        EXPECT_EQ(PL_LocaleTable::Get("TEXT_PATCHER_VER"), "v1.8.2");
        EXPECT_EQ(PL_LocaleTable::Get("NOTICE"), "N");
        EXPECT_EQ(PL_LocaleTable::Get("LauncherSkin"), "LauncherSkin");
        EXPECT_TRUE(fs::exists(dir.file("game/temp/game.stdout.log")));
    }
    PL_Log_Close();
    PL_LocaleTable::Destroy();
    fs::current_path(saved);
    EXPECT_EQ(PL_Startup_LogBase("/x/y/swarmfix"), "temp/swarmfix");  // no extension: the whole name
    EXPECT_EQ(PL_Startup_LogBase("C:\\Games\\Patcher.v2.exe"), "temp/Patcher.v2");
}

TEST(LoggedCommandLine, TheForwardedKeyIsMaskedInEveryForm) {
    const struct {
        std::vector<const char*> argv;
        std::string secret;
        std::string logged;
    } cases[] = {
        {{"/g/swarmfix", "-param", "k3y", "-n"}, "k3y", "/g/swarmfix -param *** -n"},
        {{"/g/swarmfix", "--param=k3y"}, "k3y", "/g/swarmfix --param=***"},
        {{"/g/swarmfix", "Nparam", "k3y"}, "k3y", "/g/swarmfix Nparam ***"},
        {{"/g/swarmfix", "-param", "a key"}, "a key", "/g/swarmfix -param ***"},
        {{"/g/swarmfix", "-param", "k3yk3y"}, "k3y", "/g/swarmfix -param ******"},
        {{"/g/swarmfix", "-param", "*"}, "*", "/g/swarmfix -param ***"},
        {{"/g/swarmfix", "-p", "my dir/"}, "", "/g/swarmfix -p \"my dir/\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PL_CommandLine_ForLog(static_cast<int>(c.argv.size()), c.argv.data(), c.secret), c.logged);
    }
}

TEST(CopyReplacing, AFailedCopyLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string source = dir.write("new", std::string(100000, 'n'));
    const std::string target = dir.write("target", "old");
    ASSERT_TRUE(PL_File_CopyReplacing(source, target));
    EXPECT_EQ(readFile(target), readFile(source));
    EXPECT_FALSE(PL_File_CopyReplacing(dir.file("missing"), target));
    EXPECT_FALSE(PL_File_CopyReplacing(source, dir.file("no/such/folder/target")));
    fs::create_directory(dir.file("folder-target"));
    EXPECT_FALSE(PL_File_CopyReplacing(source, dir.file("folder-target")));
    EXPECT_TRUE(fs::is_directory(dir.file("folder-target")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // no temporaries
}
