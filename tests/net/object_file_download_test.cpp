// The object download into a partial file against the in-process test server: continuing the bytes
// a file already holds, broken transfers across calls, stops, servers that ignore, garble or refuse
// the Range, and a disk that refuses writes. After every failure the file must be a prefix of the
// object, so that the next call can finish it.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "http_test_common.h"
#include "net/http_connection.h"
#include "net/object_file_download.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace {

using Response = PL_TestHttpResponse;

// Fixture whose members carry over from one Download to the next within a test: the file, the
// connection, the message list and the hooks' counters. That lets a test play a caller that tries
// again, with the file alone telling the second call where to go on. Tests that loop over cases
// therefore have to reset whatever they measure.
class ObjectFileDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorTexts(); }

    // Runs one download into the current value of partial, which a test may point elsewhere first.
    // Messages go to the shared list unless the caller passes its own, and that list keeps the
    // lines of earlier calls.
    int Download(const std::string& url, PL_MessageList* messages = nullptr) {
        return PL_HttpDownloadObjectToFile(partial, url, messages ? messages : &list, hooks, connection,
                                           PL_kNoObjectLimit, &writeError);
    }
    std::string Held() const { return readFile(partial); }
    // Whether the file holds exactly these bytes; a failure says where they part, not what they are.
    ::testing::AssertionResult Holds(const std::string& expected) const {
        const std::string held = Held();
        if (held == expected) {
            return ::testing::AssertionSuccess();
        }
        // The four-iterator form stops at the end of the shorter range, so a file that is merely
        // cut short is reported as parting at its own size: 300 correct bytes of 1000 part at byte
        // 300.
        const auto differ = std::mismatch(held.begin(), held.end(), expected.begin(), expected.end());
        return ::testing::AssertionFailure() << "the file has " << held.size() << " bytes, " << expected.size()
                                             << " expected; they part at byte " << (differ.first - held.begin());
    }
    // Whether the file holds the first bytes of object and nothing else.
    ::testing::AssertionResult HoldsPrefixOf(const std::string& object) const {
        const std::string held = Held();
        // An empty file passes as well, so tests that need to know how much arrived check the size
        // themselves.
        if (held.size() <= object.size() && object.compare(0, held.size(), held) == 0) {
            return ::testing::AssertionSuccess() << held.size() << " bytes";
        }
        return ::testing::AssertionFailure() << "the file's " << held.size() << " bytes are not a prefix";
    }
    // A call that fails must leave both counters as it found them even though its bytes stay in
    // the file. The next call then counts just what it fetches itself.
    void ExpectCountersAtStart() {
        EXPECT_EQ(hooks.fileDone, kFileDoneAtStart);
        EXPECT_EQ(hooks.overallDone, kOverallDoneAtStart);
    }
    void ExpectCountersAdvancedBy(std::uint64_t bytes) {
        EXPECT_EQ(hooks.fileDone, kFileDoneAtStart + bytes);
        EXPECT_EQ(hooks.overallDone, kOverallDoneAtStart + bytes);
    }

    // Must stay declared before partial, whose initialiser asks it for a path; members are built
    // in declaration order.
    TempDir folder{"swarmfix-partial"};
    std::string partial = folder.file("object.part");
    PL_HttpConnection connection{FastHttpSettings()};
    PL_MessageList list;
    int writeError = -1;  // set by every Download
    RecordingHooks hooks;
};

TEST_F(ObjectFileDownloadTest, TheBytesAlreadyInTheFileAreContinuedWithOneRangeRequest) {
    const std::string object = MakeObject(300000);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return Response::ForRange(object, request); });
    // -1: no file at all.
    for (const long held : {-1L, 0L, 1L, 100000L, 299999L}) {
        SCOPED_TRACE(held);
        // The previous pass left the complete object here, which would turn the -1 case into a
        // full file.
        std::filesystem::remove(partial);
        // A held of 0 makes an empty file, unlike -1, which makes none; both must lead to a plain
        // request without a Range.
        if (held >= 0) {
            folder.write("object.part", object.substr(0, std::size_t(held)));
        }
        hooks = RecordingHooks();
        // The server outlives the passes and keeps all their requests, so the count is taken
        // relative to this one.
        const std::size_t requestsBefore = server.Requests().size();
        ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
        EXPECT_TRUE(Holds(object));
        EXPECT_FALSE(list.HasErrors());

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), requestsBefore + 1);
        // With 100000 bytes held the request starts at 100000 and the counters gain 200000; with
        // -1 or 0 it starts at 0 and they gain all 300000.
        const std::uint64_t start = held > 0 ? std::uint64_t(held) : 0;
        EXPECT_EQ(requests.back().RangeStart(), held > 0 ? std::optional<std::uint64_t>(start) : std::nullopt);
        // The hooks see the object's position, held bytes included; the counters see what arrived.
        ASSERT_FALSE(hooks.progress.empty());
        // The first report comes after at least one new byte and at most one chunk, which shows
        // that the position starts from the held bytes and not from zero.
        EXPECT_GT(hooks.progress.front().first, start);
        EXPECT_LE(hooks.progress.front().first, start + PL_kDownloadChunkBytes);
        EXPECT_EQ(hooks.progress.back(), std::make_pair(std::uint64_t(object.size()), std::uint64_t(object.size())));
        ExpectCountersAdvancedBy(object.size() - start);
    }
}

TEST_F(ObjectFileDownloadTest, TenDroppedConnectionsWithinOneObjectCompleteItOverTwoCallsWithoutFetchingAByteTwice) {
    constexpr std::size_t kCut = 50000;
    const std::string object = MakeObject(1 << 20);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        const Response answer = Response::ForRange(object, request);
        // Connections 0 to 9 break after 50000 body bytes and connection 10 delivers the rest.
        return request.connection < 10 ? CutAfter(answer, kCut) : answer;
    });
    // One call resumes five times; the patcher's next try continues from the file.
    EXPECT_EQ(Download(server.Url("/o.lz")), PL_kDownloadFailed);
    EXPECT_EQ(writeError, 0) << "a broken transfer is no fault of the disk";
    // One line for the first request and one for each of the five resumes, all of them cut;
    // together they leave 6 * 50000 = 300000 bytes in the file.
    EXPECT_EQ(ErrorLines(list).size(), 6u);
    EXPECT_TRUE(Holds(object.substr(0, 6 * kCut)));
    ExpectCountersAtStart();

    ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
    EXPECT_TRUE(Holds(object));
    // The list still has the first call's six lines; connections 6 to 9 add four, and connection
    // 10 finishes without one.
    EXPECT_EQ(ErrorLines(list).size(), 10u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 11u);
    EXPECT_FALSE(requests[0].RangeStart().has_value());
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // Request 3, for example, must start at 150000. A lower start would fetch bytes twice, a
        // higher one would leave a gap.
        EXPECT_EQ(requests[i].RangeStart(), std::optional<std::uint64_t>(i * kCut)) << i;
    }
    // The second call counts 1048576 - 300000 = 748576 bytes, leaving out those the failed call
    // had already written.
    ExpectCountersAdvancedBy(object.size() - 6 * kCut);
}

TEST_F(ObjectFileDownloadTest, AStopLeavesACleanPrefixThatTheNextCallCompletes) {
    const std::string object = MakeObject(1 << 20);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return Response::ForRange(object, request); });
    // Turns false once forty reports have been recorded, so the stop falls in the middle of the
    // body.
    hooks.shouldContinue = [&] { return hooks.progress.size() < 40; };
    EXPECT_EQ(Download(server.Url("/o.lz")), PL_kDownloadFailed);
    // A stop asked for by the hooks is a failed result but not an error, so it adds no line.
    EXPECT_FALSE(list.HasErrors());
    ExpectCountersAtStart();
    EXPECT_TRUE(HoldsPrefixOf(object));
    const std::size_t held = Held().size();
    // Every byte reported before the stop is in the file.
    ASSERT_EQ(hooks.progress.size(), 40u);
    // The file may be ahead of the last report but not behind it, which is why the next range is
    // checked against the file's size and not against the reported position.
    EXPECT_GE(held, hooks.progress.back().first);
    EXPECT_LT(held, object.size());

    // The progress list is not cleared and still has its forty entries, so the old condition would
    // stop the second call too.
    hooks.shouldContinue = nullptr;
    ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
    EXPECT_TRUE(Holds(object));
    EXPECT_EQ(server.Requests().at(1).RangeStart(), std::optional<std::uint64_t>(held));
    ExpectCountersAdvancedBy(object.size() - held);
}

TEST_F(ObjectFileDownloadTest, APartialFileLeftByAKilledProcessIsContinuedByTheNext) {
    constexpr std::size_t kSentBeforeKill = 300000;
    const std::string object = MakeObject(1 << 20);
    // The first answer pauses after some bytes; the process downloading it is killed meanwhile.
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        Response answer = Response::ForRange(object, request);
        if (request.connection == 0) {
            answer.sendBodyBytes = kSentBeforeKill;
            // Longer than the ten seconds the parent waits below, so the child is still in the
            // middle of its transfer when it is killed.
            answer.silenceAfter = std::chrono::seconds(20);
        }
        return answer;
    });
    const std::string url = server.Url("/o.lz");
    // The child works on its own copy of the hooks, so the parent's counters stay at their start.
    // It leaves through _exit, which skips the destructors of the folder and the server that the
    // parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PL_HttpConnection patientConnection;  // waits out the pause
        PL_HttpDownloadObjectToFile(partial, url, nullptr, hooks, patientConnection);
        ::_exit(0);
    }
    // The file may not exist until the child has opened it; the error code overload makes that a
    // size of 0 instead of an exception.
    const auto fileSize = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(partial, missing);
        return missing ? 0 : size;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fileSize() < kSentBeforeKill && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // True just when a signal ended the child. Had the download returned first, the child would
    // have exited normally and the test would prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before the kill";
    // SIGKILL gives the process no chance to flush, so these bytes must have been handed to the
    // system as they arrived.
    EXPECT_TRUE(Holds(object.substr(0, kSentBeforeKill)));

    ASSERT_EQ(Download(url), PL_kDownloadComplete) << list.GetText();
    EXPECT_TRUE(Holds(object));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].RangeStart(), std::optional<std::uint64_t>(kSentBeforeKill));
    ExpectCountersAdvancedBy(object.size() - kSentBeforeKill);
}

TEST_F(ObjectFileDownloadTest, AServerThatIgnoresRangeRewritesTheFileFromItsStart) {
    const std::string object = MakeObject(200000);
    // Within one call after a drop, and for bytes held from before the call.
    for (const bool heldBefore : {false, true}) {
        SCOPED_TRACE(heldBefore);
        std::filesystem::remove(partial);
        if (heldBefore) {
            folder.write("object.part", object.substr(0, 150000));
        }
        hooks = RecordingHooks();
        // Built anew in each pass so that the connection index starts at 0 again.
        PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
            const Response whole = Response::Ok(object);
            // Without held bytes the first answer breaks at 70000 and the resume gets the whole
            // object; with held bytes the first answer is already the whole object.
            return request.connection == 0 && !heldBefore ? CutAfter(whole, 70000) : whole;
        });
        ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
        EXPECT_TRUE(Holds(object));
        EXPECT_EQ(server.Requests().back().RangeStart(), std::optional<std::uint64_t>(heldBefore ? 150000 : 70000));
        // The counters gain 200000 in both passes: the 70000 bytes received before the drop are
        // not counted on top of the rewrite.
        ExpectCountersAdvancedBy(object.size());
    }
}

TEST_F(ObjectFileDownloadTest, APartialAnswerThatDoesNotContinueTheFileIsRefusedAndTheFileKept) {
    const std::string object = MakeObject(10000);
    const std::string prefix = object.substr(0, 1000);
    // Starts at byte 500 while the file ends at 1000; appending it would repeat 500 bytes.
    Response elsewhere = Response::Partial(object, 500);
    Response garbled = Response::Partial(object, 1000);
    garbled.head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 9000\r\nContent-Range: bytes 1000-x/10000\r\n";
    Response disagreeing = Response::Partial(object, 1000);
    // The length and the range agree on 9000 bytes, but the range ends at 9999 of a stated 20000,
    // so it does not reach the end of the object it claims to be part of.
    disagreeing.head =
        "HTTP/1.1 206 Partial Content\r\nContent-Length: 9000\r\nContent-Range: bytes 1000-9999/20000\r\n";
    Response unannounced = Response::Partial(object, 1000);
    // Without a Content-Range nothing tells where the body belongs.
    unannounced.head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 9000\r\n";
    for (const Response& answer : {elsewhere, garbled, disagreeing, unannounced}) {
        SCOPED_TRACE(answer.head);
        folder.write("object.part", prefix);
        PL_TestHttpServer server([&](const PL_TestHttpRequest&) { return answer; });
        // A list for each answer, so that the comparison below sees one line and not those of
        // earlier cases.
        PL_MessageList caseList;
        EXPECT_EQ(Download(server.Url("/o.lz"), &caseList), PL_kDownloadFailed);
        EXPECT_EQ(ErrorLines(caseList), std::vector<std::string>{"wronglength (path='/o.lz', error=0)"});
        // A wrong answer is not retried within the call, unlike a broken transfer.
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(Holds(prefix));
        ExpectCountersAtStart();
    }
}

TEST_F(ObjectFileDownloadTest, ARangeTheServerCannotServeEndsWithTheObjectOrStartsOver) {
    const std::string object = MakeObject(20000);
    struct Case {
        const char* name;
        std::string held;
        Response refusal;
        // 1 when the refusal itself completes the download, 2 when the object is then fetched from
        // its start without a Range.
        int requests;
    };
    // A refusal completes the file just when it names a size equal to the bytes held. With 20010
    // bytes held against 20000, or with no size named, the file cannot be trusted and is replaced.
    const Case cases[] = {
        {"whole object held", object, Response::Unsatisfiable(object.size()), 1},
        {"more than the object held", object + "stale tail", Response::Unsatisfiable(object.size()), 2},
        {"no size given", object + "stale tail", Response::Status(416, ""), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("object.part", c.held);
        hooks = RecordingHooks();
        PL_TestHttpServer server(
            [&](const PL_TestHttpRequest& request) { return request.RangeStart() ? c.refusal : Response::Ok(object); });
        ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
        EXPECT_FALSE(list.HasErrors());
        EXPECT_TRUE(Holds(object));
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), std::size_t(c.requests));
        EXPECT_EQ(requests[0].RangeStart(), std::optional<std::uint64_t>(c.held.size()));
        if (c.requests == 2) {
            EXPECT_FALSE(requests[1].RangeStart().has_value());
            ExpectCountersAdvancedBy(object.size());
        } else {
            ExpectCountersAtStart();
        }
        // Holds for the one-request case too, where no body arrives: the hooks are still told that
        // the object is complete.
        EXPECT_EQ(hooks.progress.back(), std::make_pair(std::uint64_t(object.size()), std::uint64_t(object.size())));
    }
}

// The process's file size limit, lowered for one test and put back however it ends. Past the limit a
// write fails with EFBIG, as a full disk fails with ENOSPC, once SIGXFSZ no longer ends the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Ignored before the limit drops, since the signal's default action would end the process
        // at the first write past it.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Just the soft limit is lowered; the hard one stays, so an unprivileged process may raise
        // it again.
        lowered.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    bool Active() const { return m_active; }
    // Runs from the test and again from the destructor; m_active makes the second run do nothing.
    // The limit goes back before the handler, so the signal stays ignored for as long as the low
    // limit holds.
    void Lift() {
        if (m_active) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            std::signal(SIGXFSZ, m_savedHandler);
            m_active = false;
        }
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
    bool m_active = false;
};

TEST_F(ObjectFileDownloadTest, AFailedWriteEndsWithALineAndLeavesACleanPrefix) {
    const std::string object = MakeObject(1 << 20);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) { return Response::ForRange(object, request); });
    // The limit covers the whole process, so it is set for as short a stretch as possible, after
    // the server is up.
    FileSizeLimit limit(300000);
    ASSERT_TRUE(limit.Active());
    EXPECT_EQ(Download(server.Url("/o.lz")), PL_kDownloadFailed);
    // Lifted before the checks, because the second download has to write past 300000 bytes.
    limit.Lift();
    EXPECT_EQ(writeError, EFBIG);
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"write " + std::to_string(EFBIG)});
    EXPECT_EQ(server.Requests().size(), 1u);  // a disk that refuses bytes is not asked again
    ExpectCountersAtStart();
    EXPECT_TRUE(HoldsPrefixOf(object));
    const std::size_t held = Held().size();
    EXPECT_LE(held, 300000u);

    ASSERT_EQ(Download(server.Url("/o.lz")), PL_kDownloadComplete) << list.GetText();
    EXPECT_EQ(writeError, 0);
    EXPECT_TRUE(Holds(object));
    // The test does not fix how many bytes were kept; if none were, the next request must carry no
    // Range.
    EXPECT_EQ(server.Requests().at(1).RangeStart(), held ? std::optional<std::uint64_t>(held) : std::nullopt);
}

TEST_F(ObjectFileDownloadTest, NothingIsSentWhenThereIsNoFileToWriteOrTheSchemeIsWrong) {
    PL_TestHttpServer server([](const PL_TestHttpRequest&) { return Response::Ok("x"); });
    // The parent directory does not exist, so creating the file fails with ENOENT before a request
    // is made.
    partial = folder.file("missing/object.part");
    EXPECT_EQ(Download(server.Url("/o.lz")), PL_kDownloadFailed);
    EXPECT_EQ(writeError, ENOENT);
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"create"});

    partial = folder.file("object.part");
    PL_MessageList schemeList;
    // The scheme in capitals is refused before the file is created, which the check for its
    // absence below relies on.
    EXPECT_EQ(Download("HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/o.lz", &schemeList),
              PL_kDownloadBadScheme);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_TRUE(server.Requests().empty());
    ExpectCountersAtStart();
}

}  // namespace
