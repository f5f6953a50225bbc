#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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
            {
                PL_StopSignalWatcher watcher([] {});
            }
            ::kill(::getpid(), SIGTERM);
            ::kill(::getpid(), SIGINT);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

bool readable(int fd, int ms) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, ms) == 1 && (watch.revents & POLLIN);
}

// In a child of its own: the first signal wakes the loop's pipe and nothing else, the second ends the
// process with the code given, whatever the loop is doing.
void stopTwice(int first, int second) {
    PL_StopSignalPipe pipe(7);
    if (pipe.ReadFd() < 0 || readable(pipe.ReadFd(), 0) || pipe.Take()) ::_exit(10);
    // Nothing is blocked: a program started from here would get the signals.
    sigset_t blocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    if (sigismember(&blocked, SIGTERM) || sigismember(&blocked, SIGINT)) ::_exit(11);
    ::kill(::getpid(), first);
    if (!readable(pipe.ReadFd(), 1000) || !pipe.Take() || readable(pipe.ReadFd(), 0)) ::_exit(12);
    ::kill(::getpid(), second);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::_exit(13);
}

TEST(StopSignalPipe, TheFirstSignalWakesTheLoopAndTheSecondEndsTheProcess) {
    EXPECT_EXIT(stopTwice(SIGTERM, SIGTERM), ::testing::ExitedWithCode(7), "A second stop signal");
    EXPECT_EXIT(stopTwice(SIGINT, SIGTERM), ::testing::ExitedWithCode(7), "A second stop signal");
}

TEST(StopSignalPipe, ThePreviousHandlingComesBackWhenItGoes) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    { PL_StopSignalPipe pipe(0); }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
