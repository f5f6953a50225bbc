// The download thread of the install phase: how far it runs ahead of the installs, that its lines
// reach the worker with their object, and that a cancel ends it promptly.

#include "patch/crc/object_prefetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "net/object_download.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace {

using namespace std::chrono_literals;

// Length and letter both depend on n, so a mixed-up or truncated object shows in a comparison:
// objectOf(3) is 1003 times 'd'.
std::string objectOf(int n) { return std::string(1000 + n, static_cast<char>('a' + n)); }

// Objects /0 ... /9 hold objectOf(n); /missing answers 404; /slow never finishes.
PL_TestHttpResponse serve(const PL_TestHttpRequest& request) {
    if (request.target == "/missing") return PL_TestHttpResponse::Status(404, "gone");
    if (request.target == "/slow") {
        PL_TestHttpResponse r = PL_TestHttpResponse::Ok(std::string(100000, 's'));
        // Ten of the 100000 bytes go out before the silence. The cancel test waits for exactly
        // those ten, and its two second bound proves something only while the silence lasts longer
        // than that.
        r.sendBodyBytes = 10;
        r.silenceAfter = 5s;
        return r;
    }
    // Drops the slash and reads the rest as n. std::stoi throws on text that does not begin with a
    // number, so a new kind of path needs its own branch above.
    return PL_TestHttpResponse::ForRange(objectOf(std::stoi(request.target.substr(1))), request);
}

struct Fixture {
    // Declared before the server and therefore destroyed after it; a prefetcher declared after the
    // fixture is gone before both.
    TempDir dir{"swarmfix-prefetch"};
    PL_TestHttpServer server{serve};

    // The part number is the position in the list, not the object's number: {"/2", "/1"} would put
    // /2 into part0. Each job gets the same 1000 although the objects hold 1000 + n bytes; the
    // limits tested below give the same counts by either figure.
    std::vector<PL_PrefetchJob> jobs(const std::vector<std::string>& paths, bool inMemory = false) {
        std::vector<PL_PrefetchJob> list;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            list.push_back({server.Url(paths[i]), dir.file("part" + std::to_string(i)), 1000, inMemory});
        }
        return list;
    }
};

PL_PrefetchLimits quickLimits() {
    PL_PrefetchLimits limits;
    // Keeps the repeated attempts at a failing object short; the other limits stay at their
    // defaults until a test sets them.
    limits.retryWait = 10ms;
    return limits;
}

}  // namespace

TEST(ObjectPrefetcher, RunsAheadNoFurtherThanItsCountAndByteLimits) {
    struct Case {
        const char* what;
        std::size_t maxObjects;
        std::uint64_t maxBytes;
        std::uint64_t maxMemory;
        bool inMemory;
        std::size_t expectAhead;  // jobs finished while none is released
    };
    // The limits fall between whole objects. With 3500 bytes, 1000 + 1001 + 1002 = 3003 fit and a
    // fourth would pass the limit; with 2500 in memory, 1000 + 1001 = 2001 fit and a third would
    // not.
    const Case cases[] = {
        {"by count", 2, 1ull << 30, 1ull << 30, false, 2},
        {"by bytes", 16, 3500, 1ull << 30, false, 3},
        {"one at least, even over the byte limit", 16, 10, 1ull << 30, false, 1},
        {"in memory, by the memory limit", 16, 1ull << 30, 2500, true, 2},
        {"memory limit alone does not hold back partial files", 16, 1ull << 30, 10, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        PL_PrefetchLimits limits = quickLimits();
        limits.maxObjectsAhead = c.maxObjects;
        limits.maxBytesAhead = c.maxBytes;
        limits.maxMemoryAhead = c.maxMemory;
        PL_ObjectPrefetcher prefetcher(f.jobs({"/0", "/1", "/2", "/3", "/4"}, c.inMemory), limits);
        prefetcher.Start();
        // Indexes count from zero: two jobs ahead means that job 1 is finished and job 2 is not.
        ASSERT_TRUE(prefetcher.WaitFor(c.expectAhead - 1, 5s));
        if (c.expectAhead < 5) {
            EXPECT_FALSE(prefetcher.WaitFor(c.expectAhead, 300ms));
        }
        // Each release lets one more go.
        for (std::size_t i = 0; i < 5; ++i) {
            // Jobs beyond the limit can finish only because earlier rounds released theirs, so a
            // Release that freed no room would time out here.
            ASSERT_TRUE(prefetcher.WaitFor(i, 5s)) << i;
            EXPECT_EQ(prefetcher.Result(i), PL_kDownloadComplete);
            const std::string partial = f.dir.file("part" + std::to_string(i));
            if (c.inMemory) {
                ASSERT_NE(prefetcher.ObjectOf(i), nullptr);
                const std::vector<std::uint8_t>& object = *prefetcher.ObjectOf(i);
                EXPECT_EQ(std::string(object.begin(), object.end()), objectOf(int(i)));
                EXPECT_FALSE(std::filesystem::exists(partial));
            } else {
                EXPECT_EQ(prefetcher.ObjectOf(i), nullptr);
                EXPECT_EQ(std::filesystem::file_size(partial), objectOf(int(i)).size());
            }
            EXPECT_EQ(prefetcher.PositionOf(i), objectOf(int(i)).size());
            prefetcher.Release(i);
            EXPECT_EQ(prefetcher.ObjectOf(i), nullptr);
        }
        EXPECT_GE(prefetcher.ReceivedBytes(), 5000u);
    }
}

TEST(ObjectPrefetcher, AFailingObjectKeepsItsLinesForTheWorkerAndTheNextOneStillComes) {
    Fixture f;
    PL_ObjectPrefetcher prefetcher(f.jobs({"/missing", "/1"}), quickLimits());
    prefetcher.Start();
    ASSERT_TRUE(prefetcher.WaitFor(0, 5s));
    EXPECT_EQ(prefetcher.Result(0), PL_kDownloadFailed);
    EXPECT_EQ(prefetcher.AttemptsUsed(0), 3);
    PL_MessageList lines;
    prefetcher.TakeMessages(0, &lines);
    EXPECT_TRUE(lines.HasErrors());
    EXPECT_NE(lines.GetText().find("404"), std::string::npos) << lines.GetText();
    prefetcher.Release(0);
    ASSERT_TRUE(prefetcher.WaitFor(1, 5s));
    EXPECT_EQ(prefetcher.Result(1), PL_kDownloadComplete);
    PL_MessageList none;
    prefetcher.TakeMessages(1, &none);
    EXPECT_TRUE(none.Entries().empty());
}

TEST(ObjectPrefetcher, CancelEndsAStalledDownloadPromptlyAndKeepsItsPrefix) {
    Fixture f;
    // Held by pointer so that reset() runs the destructor inside the timed span.
    auto prefetcher = std::make_unique<PL_ObjectPrefetcher>(f.jobs({"/slow", "/1"}), quickLimits());
    prefetcher->Start();
    const auto until = std::chrono::steady_clock::now() + 5s;
    // WaitFor cannot serve here, since the stalled job does not finish. The deadline keeps the
    // loop from hanging and leaves it to the assertion below to report a missing prefix.
    while (prefetcher->PositionOf(0) < 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(prefetcher->PositionOf(0), 10u);
    const auto start = std::chrono::steady_clock::now();
    prefetcher->Cancel();
    // A cancelled job still counts as finished, with a failed result, so a worker waiting for it
    // is let go instead of sitting out its timeout.
    ASSERT_TRUE(prefetcher->WaitFor(0, 3s));
    EXPECT_EQ(prefetcher->Result(0), PL_kDownloadFailed);
    prefetcher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // What arrived stays for the next run to continue.
    EXPECT_EQ(std::filesystem::file_size(f.dir.file("part0")), 10u);
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("part1")));
}

// The worker unpacks a finished object from a mapping of its partial file. A later job with the same
// partial file must not touch it before the worker is done: a server that ignores the Range would have
// it cut the file under the mapping (SIGBUS).
TEST(ObjectPrefetcher, AJobWaitsWhileAnEarlierJobsPartialFileIsInUse) {
    Fixture f;
    std::vector<PL_PrefetchJob> jobs = f.jobs({"/1", "/1", "/2"});
    jobs[1].partialPath = jobs[0].partialPath;
    PL_ObjectPrefetcher prefetcher(std::move(jobs), quickLimits());
    prefetcher.Start();
    ASSERT_TRUE(prefetcher.WaitFor(0, 5s));
    EXPECT_FALSE(prefetcher.WaitFor(1, 300ms));
    // A single request means that job 2 was held back as well, although its own partial file is
    // free: a waiting job is not overtaken by a later one.
    EXPECT_EQ(f.server.Requests().size(), 1u);
    prefetcher.Release(0);
    ASSERT_TRUE(prefetcher.WaitFor(1, 5s));
    EXPECT_EQ(prefetcher.Result(1), PL_kDownloadComplete);
    prefetcher.Release(1);
    ASSERT_TRUE(prefetcher.WaitFor(2, 5s));
    EXPECT_EQ(prefetcher.Result(2), PL_kDownloadComplete);
}

// An answer larger than the job allows is refused at its header, before memory or disk is taken.
TEST(ObjectPrefetcher, AnObjectLargerThanItsBoundIsRefused) {
    Fixture f;
    std::vector<PL_PrefetchJob> jobs = f.jobs({"/3", "/4"});
    // One byte below the object, 1002 for 1003, while the next job's bound equals its object's
    // 1004 bytes: a size equal to the bound is still accepted.
    jobs[0].maxObjectBytes = objectOf(3).size() - 1;
    jobs[1].maxObjectBytes = objectOf(4).size();
    jobs[0].inMemory = true;
    PL_ObjectPrefetcher prefetcher(std::move(jobs), quickLimits());
    prefetcher.Start();
    ASSERT_TRUE(prefetcher.WaitFor(1, 5s));
    EXPECT_EQ(prefetcher.Result(0), PL_kDownloadFailed);
    PL_MessageList lines;
    prefetcher.TakeMessages(0, &lines);
    EXPECT_NE(lines.GetText().find("HTTP_ANSWER_TOO_LARGE /3 1003 1002"), std::string::npos) << lines.GetText();
    EXPECT_EQ(prefetcher.Result(1), PL_kDownloadComplete);
}
