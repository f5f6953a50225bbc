// The resumable object download against the in-process test server: resumption after broken
// transfers, servers that ignore or garble Range, refused answers, stop requests and stalls.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "http_test_common.h"
#include "net/http_connection.h"
#include "net/object_download.h"
#include "support/test_http_server.h"

namespace {

using Response = PL_TestHttpResponse;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;

class ObjectDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorTexts(); }

    int Download(const std::string& url, PL_MessageList* messages) {
        return PL_HttpDownloadObject(buffer, url, messages, hooks, connection);
    }
    std::string Buffer() const { return std::string(buffer.begin(), buffer.end()); }
    void ExpectCountersAtStart() {
        EXPECT_EQ(hooks.fileDone, kFileDoneAtStart);
        EXPECT_EQ(hooks.overallDone, kOverallDoneAtStart);
    }
    void ExpectCountersAdvancedBy(std::uint64_t bytes) {
        EXPECT_EQ(hooks.fileDone, kFileDoneAtStart + bytes);
        EXPECT_EQ(hooks.overallDone, kOverallDoneAtStart + bytes);
    }

    PL_HttpConnection connection{FastHttpSettings()};
    PL_MessageList list;
    RecordingHooks hooks;
    std::vector<std::uint8_t> buffer;
};

TEST_F(ObjectDownloadTest, ObjectArrivesInChunksWithProgressAfterEach) {
    const std::string object = MakeObject(100000);
    PL_TestHttpServer server([&](const PL_TestHttpRequest&) { return Response::Ok(object); });
    buffer.assign(10, 7);
    ASSERT_EQ(Download(server.Url("/data/a.lz"), &list), PL_kDownloadComplete) << list.GetText();
    EXPECT_EQ(Buffer(), object);
    EXPECT_FALSE(list.HasErrors());
    ExpectCountersAdvancedBy(object.size());

    ASSERT_FALSE(hooks.progress.empty());
    std::uint64_t previous = 0;
    for (const auto& [position, total] : hooks.progress) {
        EXPECT_EQ(total, object.size());
        EXPECT_GT(position, previous);
        EXPECT_LE(position - previous, PL_kDownloadChunkBytes);
        previous = position;
    }
    EXPECT_EQ(previous, object.size());

    const PL_TestHttpRequest request = server.Requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.target, "/data/a.lz");
    EXPECT_EQ(request.Header("User-Agent"), "Kavo-Patcherv1.8.2");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
    EXPECT_FALSE(request.HasHeader("Range"));
    EXPECT_FALSE(request.HasHeader("Accept"));
}

TEST_F(ObjectDownloadTest, PathGoesOutEscapedAndErrorLinesShowItAsWritten) {
    PL_TestHttpServer server([](const PL_TestHttpRequest&) { return Response::Status(404, ""); });
    EXPECT_EQ(Download(server.Url("/d/a b/\xC3\xBC%20.lz?x=1"), &list), PL_kDownloadFailed);
    EXPECT_EQ(server.Requests().at(0).target, "/d/a%20b/%C3%BC%2520.lz%3Fx%3D1");
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"notok /d/a b/\xC3\xBC%20.lz?x=1 0 404"});
    EXPECT_EQ(server.Requests().size(), 1u);  // a refused answer is not retried here
    ExpectCountersAtStart();
}

TEST_F(ObjectDownloadTest, OnlyLowerCaseHttpOrHttpsSchemesAreDownloaded) {
    PL_TestHttpServer server([](const PL_TestHttpRequest&) { return Response::Ok("x"); });
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    for (const char* scheme : {"HTTP://", "Http://", "HTTPS://", "ftp://"}) {
        SCOPED_TRACE(scheme);
        PL_MessageList caseList;
        EXPECT_EQ(Download(scheme + hostPort + "/a.lz", &caseList), PL_kDownloadBadScheme);
        EXPECT_EQ(ErrorLines(caseList), std::vector<std::string>{std::string("protocol ") + scheme + " http://"});
        EXPECT_EQ(Download(scheme + hostPort + "/a.lz", nullptr), PL_kDownloadBadScheme);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Download(hostPort + "/a.lz", &list), PL_kDownloadComplete);
    EXPECT_EQ(Download("http://" + hostPort + "/a.lz", &list), PL_kDownloadComplete);

    const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    PL_MessageList closedList;
    EXPECT_EQ(Download("https://" + closed + "/a.lz", &closedList), PL_kDownloadFailed);
    EXPECT_EQ(ErrorLines(closedList), std::vector<std::string>{"connect " + closed + " 7"});
}

TEST_F(ObjectDownloadTest, DropAfterOneMiBResumesWithARangeRequest) {
    const std::string object = MakeObject(5 * kMiB);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        const Response answer = Response::ForRange(object, request);
        return request.connection == 0 ? CutAfter(answer, kMiB) : answer;
    });
    ASSERT_EQ(Download(server.Url("/big.lz"), &list), PL_kDownloadComplete) << list.GetText();
    EXPECT_EQ(Buffer(), object);
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"read /big.lz 18 1048576 5242880"});

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].RangeStart().has_value());
    EXPECT_EQ(requests[1].RangeStart(), std::optional<std::uint64_t>(kMiB));
    // Progress never goes backwards and ends at the object's size.
    for (size_t i = 1; i < hooks.progress.size(); ++i) {
        EXPECT_GT(hooks.progress[i].first, hooks.progress[i - 1].first);
    }
    EXPECT_EQ(hooks.progress.back(), std::make_pair(std::uint64_t(5 * kMiB), std::uint64_t(5 * kMiB)));
    ExpectCountersAdvancedBy(5 * kMiB);
}

TEST_F(ObjectDownloadTest, AServerThatIgnoresRangeSendsEverythingAgainAndTheCountersStartOver) {
    const std::string object = MakeObject(5 * kMiB);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        const Response answer = Response::Ok(object);
        return request.connection == 0 ? CutAfter(answer, kMiB) : answer;
    });
    ASSERT_EQ(Download(server.Url("/big.lz"), &list), PL_kDownloadComplete) << list.GetText();
    EXPECT_EQ(Buffer(), object);
    EXPECT_EQ(server.Requests().at(1).RangeStart(), std::optional<std::uint64_t>(kMiB));
    ExpectCountersAdvancedBy(5 * kMiB);
    // The second answer's progress starts again from its first chunk.
    const auto restart = std::find_if(hooks.progress.begin() + 1, hooks.progress.end(),
                                      [](const auto& p) { return p.first <= PL_kDownloadChunkBytes; });
    EXPECT_NE(restart, hooks.progress.end());
}

TEST_F(ObjectDownloadTest, SixBrokenTransfersInARowFailWithSixLinesAndTheCountersPutBack) {
    const std::string object = MakeObject(100000);
    PL_TestHttpServer server(
        [&](const PL_TestHttpRequest& request) { return CutAfter(Response::ForRange(object, request), 1000); });
    const auto start = Clock::now();
    EXPECT_EQ(Download(server.Url("/o.lz"), &list), PL_kDownloadFailed);
    const auto elapsed = Clock::now() - start;

    std::vector<std::string> expected;
    for (int i = 1; i <= 6; ++i) {
        expected.push_back("read /o.lz 18 " + std::to_string(i * 1000) + " 100000");
    }
    EXPECT_EQ(ErrorLines(list), expected);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].RangeStart(), std::optional<std::uint64_t>(i * 1000));
    }
    EXPECT_GE(elapsed, 5 * connection.Settings().retryWait);
    ExpectCountersAtStart();

    PL_MessageList* noList = nullptr;
    EXPECT_EQ(Download(server.Url("/o.lz"), noList), PL_kDownloadFailed);
    ExpectCountersAtStart();
}

TEST_F(ObjectDownloadTest, APartialAnswerForOtherBytesIsRefused) {
    const std::string object = MakeObject(10000);
    Response elsewhere = Response::Partial(object, 500);  // asked for 1000-
    Response garbled = Response::Partial(object, 1000);
    garbled.head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 9000\r\nContent-Range: bytes 1000-x/10000\r\n";
    Response otherObject = Response::Partial(MakeObject(20000), 1000);  // same start, other size
    Response unannounced = Response::Partial(object, 1000);
    unannounced.head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 500\r\n";  // too short for the object
    for (const Response& second : {elsewhere, garbled, otherObject, unannounced}) {
        SCOPED_TRACE(second.head);
        PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
            return request.connection == 0 ? CutAfter(Response::Ok(object), 1000) : second;
        });
        PL_MessageList caseList;
        EXPECT_EQ(Download(server.Url("/o.lz"), &caseList), PL_kDownloadFailed);
        EXPECT_EQ(ErrorLines(caseList),
                  (std::vector<std::string>{"read /o.lz 18 1000 10000", "wronglength (path='/o.lz', error=0)"}));
        ExpectCountersAtStart();
    }
}

TEST_F(ObjectDownloadTest, RefusedFirstAnswersFailAtOnce) {
    Response noLength;
    noLength.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    noLength.body = "until close";
    Response chunked;
    chunked.head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    chunked.body = "5\r\nhello\r\n0\r\n\r\n";
    Response huge;
    huge.head = "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n";
    huge.body = "0123456789";
    const std::pair<Response, std::string> cases[] = {
        {Response::Status(404, "no"), "notok /o.lz 0 404"}, {Response::Status(302, ""), "notok /o.lz 0 302"},
        {noLength, "length (path='/o.lz', error=0)"},       {chunked, "length (path='/o.lz', error=0)"},
        {huge, "toolarge /o.lz 4294967296 4294967295"},
    };
    for (const auto& [answer, line] : cases) {
        SCOPED_TRACE(line);
        PL_TestHttpServer server([&](const PL_TestHttpRequest&) { return answer; });
        PL_MessageList caseList;
        EXPECT_EQ(Download(server.Url("/o.lz"), &caseList), PL_kDownloadFailed);
        EXPECT_EQ(ErrorLines(caseList), std::vector<std::string>{line});
        EXPECT_EQ(server.Requests().size(), 1u);
        ExpectCountersAtStart();
    }
}

TEST(ObjectDownloadLimit, EveryObjectSizeTheFormatsCanRecordIsAdmittedByDefault) {
    // The announced-length check above refuses one byte more than this.
    EXPECT_EQ(PL_HttpSettings{}.maxObjectBytes, std::uint64_t{4294967295});
}

TEST_F(ObjectDownloadTest, ZeroLengthCompletesAtOnceWithAnEmptyBuffer) {
    PL_TestHttpServer server([](const PL_TestHttpRequest&) { return Response::Ok(""); });
    buffer.assign(5, 1);
    EXPECT_EQ(Download(server.Url("/empty.lz"), &list), PL_kDownloadComplete);
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(list.HasErrors());
    ExpectCountersAtStart();
}

TEST_F(ObjectDownloadTest, AStopEndsWithinOneChunkQuietlyAndPutsTheCountersBack) {
    const std::string object = MakeObject(1 * kMiB);
    PL_TestHttpServer server([&](const PL_TestHttpRequest&) { return Response::Ok(object); });
    hooks.shouldContinue = [&] { return hooks.progress.size() < 3; };
    EXPECT_EQ(Download(server.Url("/o.lz"), &list), PL_kDownloadFailed);
    EXPECT_EQ(hooks.progress.size(), 3u);
    EXPECT_FALSE(list.HasErrors());
    ExpectCountersAtStart();
}

TEST_F(ObjectDownloadTest, AStopDuringTheWaitBeforeResumingIsSeenAtOnce) {
    PL_HttpSettings settings = FastHttpSettings();
    settings.retryWait = std::chrono::seconds(30);
    PL_HttpConnection slowRetry(settings);
    const std::string object = MakeObject(10000);
    PL_TestHttpServer server(
        [&](const PL_TestHttpRequest& r) { return CutAfter(Response::ForRange(object, r), 1000); });
    hooks.shouldContinue = [&] { return !list.HasErrors(); };
    const auto start = Clock::now();
    EXPECT_EQ(PL_HttpDownloadObject(buffer, server.Url("/o.lz"), &list, hooks, slowRetry), PL_kDownloadFailed);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"read /o.lz 18 1000 10000"});
    EXPECT_EQ(server.Requests().size(), 1u);
    ExpectCountersAtStart();
}

TEST_F(ObjectDownloadTest, AStalledBodyCountsAsAReadErrorAndResumes) {
    const std::string object = MakeObject(10000);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        Response answer = Response::ForRange(object, request);
        if (request.connection == 0) {
            answer.sendBodyBytes = 1000;
            answer.silenceAfter = std::chrono::seconds(20);
        }
        return answer;
    });
    const auto start = Clock::now();
    ASSERT_EQ(Download(server.Url("/o.lz"), &list), PL_kDownloadComplete) << list.GetText();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Buffer(), object);
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"read /o.lz 28 1000 10000"});
    ExpectCountersAdvancedBy(object.size());
}

TEST_F(ObjectDownloadTest, ManyObjectsShareOneConnectionButNotAfterAFailure) {
    int calls = 0;
    PL_TestHttpServer server([&](const PL_TestHttpRequest&) {
        return ++calls == 31 ? Response::Status(404, "") : Response::Ok(MakeObject(4096, calls));
    });
    for (int i = 1; i <= 30; ++i) {
        ASSERT_EQ(Download(server.Url("/o" + std::to_string(i) + ".lz"), &list), PL_kDownloadComplete);
        EXPECT_EQ(Buffer(), MakeObject(4096, i));
    }
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    EXPECT_EQ(Download(server.Url("/missing.lz"), &list), PL_kDownloadFailed);
    EXPECT_EQ(Download(server.Url("/o.lz"), &list), PL_kDownloadComplete);
    EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

}  // namespace

// A server that sends a byte now and then is no stall (bytes keep coming), but would hold a run at 0 %
// for ever: below the speed floor for a whole window, the transfer counts as broken and resumes with a
// Range request.
TEST_F(ObjectDownloadTest, ATrickleBelowTheSpeedFloorIsABrokenTransferThatResumes) {
    PL_HttpSettings settings = FastHttpSettings();
    settings.minBytesPerSecond = 1000;
    settings.minSpeedWindow = std::chrono::milliseconds(300);
    PL_HttpConnection floored(settings);
    const std::string object = MakeObject(10000);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        Response answer = Response::ForRange(object, request);
        if (request.connection == 0) {
            answer.sendBodyBytes = 1000;
            answer.trickleInterval = std::chrono::milliseconds(50);  // 20 bytes a second, never silent
        }
        return answer;
    });
    const auto start = Clock::now();
    ASSERT_EQ(PL_HttpDownloadObject(buffer, server.Url("/o.lz"), &list, hooks, floored), PL_kDownloadComplete)
        << list.GetText();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Buffer(), object);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_GE(server.Requests()[1].RangeStart().value_or(0), 1000u);
    EXPECT_EQ(ErrorLines(list).size(), 1u);
    ExpectCountersAdvancedBy(object.size());
}

// The floor is measured over a whole window: a download that is merely slow at its start, or steady
// above the floor, is left alone.
TEST_F(ObjectDownloadTest, ADownloadAboveTheSpeedFloorIsLeftAlone) {
    PL_HttpSettings settings = FastHttpSettings();
    // Far above the floor, so a loaded machine that sleeps longer than asked still stays above it.
    settings.minBytesPerSecond = 20;
    settings.minSpeedWindow = std::chrono::milliseconds(500);
    PL_HttpConnection floored(settings);
    const std::string object = MakeObject(200);
    PL_TestHttpServer server([&](const PL_TestHttpRequest& request) {
        Response answer = Response::ForRange(object, request);
        answer.trickleInterval = std::chrono::milliseconds(4);  // about 250 bytes a second
        return answer;
    });
    ASSERT_EQ(PL_HttpDownloadObject(buffer, server.Url("/o.lz"), &list, hooks, floored), PL_kDownloadComplete)
        << list.GetText();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(list.HasErrors());
}
