/*
 * Drives a child process over its channel using ordinary system programs: one echoes, one stays
 * silent and one exits at once. Reads and writes take an absolute deadline, which the small helper
 * builds from a wait, and their result tells finished, timed out, abandoned and closed apart.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = PL_ChildProcess::Clock;

Clock::time_point in(std::chrono::milliseconds wait) { return Clock::now() + wait; }

}  // namespace

TEST(ChildProcess, TheChannelCarriesBytesBothWaysAndItsEndEndsTheHelper) {
    PL_ChildProcess echo;
    ASSERT_EQ(echo.Start("/bin/cat", {}), 0);
    std::string sent(3 << 20, '\0');
    // 31 is odd, so the bytes run through 256 different values before repeating (7, 38, 69, ...),
    // and a lost or swapped byte shows up in the final comparison.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31 + 7);
    std::string received(sent.size(), '\0');
    // In pieces that fit the socket buffers, since one thread both writes and reads.
    constexpr std::size_t kPiece = 32 * 1024;
    // The 3145728 bytes split into exactly 96 pieces of 32768. A size that is not a multiple of
    // the piece would run past both strings on the last round.
    for (std::size_t at = 0; at < sent.size(); at += kPiece) {
        ASSERT_EQ(echo.WriteAll(sent.data() + at, kPiece, in(std::chrono::seconds(20))), PL_ChannelResult::Done);
        ASSERT_EQ(echo.ReadExact(received.data() + at, kPiece, in(std::chrono::seconds(20))), PL_ChannelResult::Done);
    }
    EXPECT_EQ(received, sent);
    echo.Finish(std::chrono::seconds(5));
    EXPECT_FALSE(echo.IsStarted());
}

TEST(ChildProcess, AQuietHelperTimesOutOrIsAbandonedAndAGoneOneReadsAsClosed) {
    PL_ChildProcess quiet;
    ASSERT_EQ(quiet.Start("/bin/sleep", {"30"}), 0);
    char byte = 0;
    auto start = Clock::now();
    EXPECT_EQ(quiet.ReadExact(&byte, 1, in(std::chrono::milliseconds(200))), PL_ChannelResult::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    std::atomic<bool> abandon{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abandon = true;
    });
    start = Clock::now();
    // With a deadline five minutes away, only the flag, raised after about 100 ms, can end this
    // read within the two seconds allowed below.
    EXPECT_EQ(quiet.ReadExact(&byte, 1, in(std::chrono::minutes(5)), &abandon), PL_ChannelResult::Abandoned);
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    quiet.Kill();
    EXPECT_FALSE(quiet.IsStarted());

    PL_ChildProcess gone;
    ASSERT_EQ(gone.Start("/bin/true", {}), 0);
    EXPECT_EQ(gone.ReadExact(&byte, 1, in(std::chrono::seconds(10))), PL_ChannelResult::Closed);
    // Reuses the object whose child has already gone: a failed start must report nonzero and leave
    // nothing started.
    EXPECT_NE(gone.Start("/no/such/program", {}), 0);
    EXPECT_FALSE(gone.IsStarted());
}
