#include "patch/texcache/texture_conversion_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "address_limit.h"
#include "crashing_jxr.h"
#include "jxr-encode/jxr_encode.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "patch/texcache/texture_convert.h"
#include "support/temp_dir.h"
#include "worker_programs.h"

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

bool always() { return true; }

// The DDS image inside a helper's answer.
std::vector<std::uint8_t> unpacked(const std::vector<std::uint8_t>& object) {
    CLZObject image;
    if (!CLZO::Instance().Decompress(image, object.data(), object.size(), nullptr)) return {};
    return {image.GetBuffer(), image.GetBuffer() + image.GetSize()};
}

}  // namespace

TEST(TextureConversionQueue, ResultsComeInSubmitOrderAndMatchTheConversionInProcess) {
    // Sizes that take very different times, so answers arrive out of order on two helpers.
    const int sides[] = {256, 4, 128, 8, 64, 1, 200, 16};
    std::vector<std::vector<std::uint8_t>> expected;
    PL_TextureConversionQueue queue(RealWorkers(2));
    ASSERT_EQ(queue.WorkerCount(), 2);
    for (const int side : sides) {
        std::vector<std::uint8_t> jxr = EncodeJxr(MakeGradientImage(side, side, side % 3 == 0));
        expected.emplace_back();
        ASSERT_TRUE(PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), 3, expected.back(), nullptr));
        queue.Submit(std::move(jxr), 3);
    }
    EXPECT_EQ(queue.Outstanding(), std::size(sides));
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        PL_TextureConversion result;
        ASSERT_TRUE(queue.TakeNext(result, always));
        EXPECT_EQ(result.status, PL_ConversionStatus::Converted) << i << ": " << result.error;
        EXPECT_EQ(unpacked(result.object), expected[i]) << "job " << i;
    }
    PL_TextureConversion none;
    EXPECT_FALSE(queue.TakeNext(none, always));
}

TEST(TextureConversionQueue, OnlyTheImageRefusedOrCrashingTwiceIsAVerdictAndEachCostsOnlyItsOwnJob) {
    const std::vector<std::uint8_t> good = EncodeJxr(MakeGradientImage(32, 32, false));
    const TempDir markers("swarmfix-crash-once");
    std::vector<std::uint8_t> crashOnce = good;
    crashOnce.push_back(0);
    const std::vector<std::uint8_t> command = bytesOf("ONCE:" + markers.file("first"));
    crashOnce.insert(crashOnce.end(), command.begin(), command.end());
    using S = PL_ConversionStatus;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PL_ConversionStatus status;
        const char* reason;  // part of the error
    } jobs[] = {
        {"good", good, S::Converted, ""},
        {"crash", bytesOf("CRASH"), S::Refused, "ended"},
        {"good after a crash", good, S::Converted, ""},
        {"assertion", bytesOf("ABORT"), S::Refused, "ended"},
        {"crash on the first helper only", crashOnce, S::Converted, ""},
        {"hang", bytesOf("HANG"), S::Failed, "time limit"},
        {"garbage", bytesOf("not an image at all"), S::Refused, "JPEG XR"},
        {"out of memory", bytesOf("NOMEMORY"), S::Failed, "out of memory"},
        {"killed from outside", bytesOf("KILLED"), S::Failed, "killed"},
        {"good after a hang", good, S::Converted, ""},
    };
    // One helper, so each job meets the helper the previous one left behind.
    PL_TextureConversionQueue queue(MisbehavingWorkers(1));
    const auto start = std::chrono::steady_clock::now();
    for (const auto& job : jobs) queue.Submit(job.bytes, 1);
    for (const auto& job : jobs) {
        PL_TextureConversion result;
        ASSERT_TRUE(queue.TakeNext(result, always)) << job.name;
        EXPECT_EQ(result.status, job.status) << job.name << ": " << result.error;
        EXPECT_NE(result.error.find(job.reason), std::string::npos) << job.name << ": " << result.error;
        if (job.status == PL_ConversionStatus::Converted) {
            EXPECT_EQ(unpacked(result.object).size(), 128u + 32u * 32u / 2u) << job.name;
        }
    }
    // The hang is cut at its limit (1.5 s), not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TextureConversionQueue, AMissingHelperProgramFailsEachJobWithTheReason) {
    PL_TextureWorkerSettings settings = RealWorkers(1);
    settings.command.program = TestProgramFolder() + "/no-such-texture-worker";
    PL_TextureConversionQueue queue(settings);
    queue.Submit(EncodeJxr(MakeGradientImage(8, 8, false)), 1);
    PL_TextureConversion result;
    ASSERT_TRUE(queue.TakeNext(result, always));
    EXPECT_NE(result.status, PL_ConversionStatus::Converted);
    EXPECT_NE(result.error.find("could not be started"), std::string::npos) << result.error;
}

TEST(TextureConversionQueue, AStopWhileWaitingEndsTheWaitAndTheHelpersPromptly) {
    const auto start = std::chrono::steady_clock::now();
    {
        PL_TextureWorkerSettings settings = MisbehavingWorkers(2);
        settings.timeLimit = std::chrono::minutes(10);
        PL_TextureConversionQueue queue(settings);
        queue.Submit(bytesOf("HANG"), 1);
        queue.Submit(bytesOf("HANG"), 1);
        int asked = 0;
        PL_TextureConversion result;
        EXPECT_FALSE(queue.TakeNext(result, [&asked] { return ++asked < 4; }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(TextureConversionQueue, ADamagedFileThatCrashesTheRealDecoderCostsOnlyItsOwnJob) {
    const std::vector<std::uint8_t> good = EncodeJxr(MakeGradientImage(64, 64, true));
    const auto crashing = FindDecoderCrash(good);
    ASSERT_TRUE(crashing.has_value()) << "no single-byte damage crashed the decoder";
    PL_TextureConversionQueue queue(RealWorkers(1));
    for (int i = 0; i < 3; ++i) {
        queue.Submit(good, 1);
        queue.Submit(*crashing, 1);
    }
    for (int i = 0; i < 6; ++i) {
        PL_TextureConversion result;
        ASSERT_TRUE(queue.TakeNext(result, always));
        EXPECT_EQ(result.status, i % 2 == 0 ? PL_ConversionStatus::Converted : PL_ConversionStatus::Refused)
            << i << ": " << result.error;
    }
}

TEST(TextureConversionQueue, AHelperThatLeavesAtOnceFailsTheJobWithoutStoppingThisProcess) {
    // Writing to a helper that is gone must be an error, not a SIGPIPE for the patcher.
    PL_TextureWorkerSettings settings = RealWorkers(1);
    settings.command = {"/bin/true", {}};
    PL_TextureConversionQueue queue(settings);
    for (int i = 0; i < 3; ++i) queue.Submit(std::vector<std::uint8_t>(4 << 20, 0x55), 1);
    for (int i = 0; i < 3; ++i) {
        PL_TextureConversion result;
        ASSERT_TRUE(queue.TakeNext(result, always));
        EXPECT_NE(result.status, PL_ConversionStatus::Converted);
        EXPECT_EQ(result.status, PL_ConversionStatus::Failed) << result.error;
        EXPECT_NE(result.error.find("exited"), std::string::npos) << result.error;
    }
}

TEST(TextureConversionQueue, OneHelperPerProcessorTheProcessMayUseNotPerProcessorOfTheMachine) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    // A thread's mask is its own; the queue counts on the thread that makes it.
    int workers = 0;
    std::thread narrowed([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        PL_TextureConversionQueue queue(RealWorkers(0));
        workers = queue.WorkerCount();
    });
    narrowed.join();
    EXPECT_EQ(workers, 1);
}

TEST(TextureConversionQueue, ThreadsThatCannotStartLeaveFewerHelpersOrAnExceptionNeverAnAbort) {
    if (!kPL_Test_AddressLimitsHold) GTEST_SKIP() << "sanitizers change what a thread takes";
    const std::size_t stack = PL_Test_ThreadStackBytes();
    const auto helpersStarted = [] {
        try {
            PL_TextureConversionQueue queue(RealWorkers(4));
            return queue.WorkerCount();
        } catch (const std::system_error&) {
            return 100;
        }
    };
    const struct {
        const char* name;
        std::size_t room;  // beyond what the process holds
        int status;        // the helpers, or 100 for the exception
    } cases[] = {
        {"room for two of four", 2 * stack + stack / 2, 2},
        {"room for none", stack / 2, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(PL_Test_RunUnderAddressLimit(c.room, helpersStarted), c.status) << c.name;
}
