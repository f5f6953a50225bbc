#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(StopSignalWatcher, ATermSignalCallsTheStopAndEndingItIsPromptAndQuiet) {
    std::atomic<int> stops{0};
    {
        PL_StopSignalWatcher watcher([&] { ++stops; });
        ::kill(::getpid(), SIGTERM);
        for (int i = 0; i < 200 && stops.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(stops.load(), 1);
        EXPECT_TRUE(watcher.Signalled());
    }
    // A run that ends without a signal: the watcher goes at once (a finished patch exits without
    // waiting out the watcher's slice), and its own wake-up is not taken for a stop request.
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        {
            PL_StopSignalWatcher watcher([&] { ++stops; });
            std::this_thread::sleep_for(std::chrono::milliseconds(round));
        }
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(60)) << "round " << round;
    }
    EXPECT_EQ(stops.load(), 1);
}

TEST(StopSignalWatcher, HeldStopRequestsNoLongerEndTheProcessOnceTheWatcherHasGone) {
    // A run that is over may still be asked to end (a new patcher ends the old one after the hand-over);
    // the process then ends with its own exit code, not by the signal.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            PL_Signals_HoldStopRequests();
            { PL_StopSignalWatcher watcher([] {}); }
            ::kill(::getpid(), SIGTERM);
            ::kill(::getpid(), SIGINT);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
