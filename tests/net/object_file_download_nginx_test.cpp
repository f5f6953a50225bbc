// The object download into a partial file against nginx: large objects stream to disk byte for
// byte, a partial file is continued with one Range request, nginx's refusal of a range past the end
// is understood, and memory stays small whatever the object's size.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_test_common.h"
#include "net/http_connection.h"
#include "net/object_file_download.h"
#include "support/process_status.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kBigObjectBytes = 20 * kMiB;

class QuietHooks : public PL_DownloadHooks {
public:
    bool ShouldContinue() override { return true; }
    void OnProgress(std::uint64_t position, std::uint64_t total) override {
        lastPosition = position;
        lastTotal = total;
    }
    std::uint64_t& FileDoneBytes() override { return fileDone; }
    std::uint64_t& OverallDoneBytes() override { return overallDone; }
    std::uint64_t fileDone = 0;
    std::uint64_t overallDone = 0;
    std::uint64_t lastPosition = 0;
    std::uint64_t lastTotal = 0;
};

// The access log's lines for one path, once there are at least `expected` of them: nginx writes a
// line when it finishes a request, which may be just after the client has read the answer.
std::vector<std::string> LogLinesFor(const PL_TestNginx& nginx, const std::string& path, std::size_t expected = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<std::string> lines;
        std::istringstream log(nginx.ReadAccessLog());
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("GET " + path + " ", 0) == 0) {
                lines.push_back(line.substr(0, line.find("|Kavo")));
            }
        }
        if (lines.size() >= expected || std::chrono::steady_clock::now() > deadline) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether two files hold the same bytes, read a block at a time so that large files cost no memory.
::testing::AssertionResult SameFiles(const std::string& a, const std::string& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> leftBlock(kMiB);
    std::vector<char> rightBlock(kMiB);
    for (std::uint64_t offset = 0;; offset += kMiB) {
        left.read(leftBlock.data(), std::streamsize(kMiB));
        right.read(rightBlock.data(), std::streamsize(kMiB));
        if (left.gcount() != right.gcount() ||
            !std::equal(leftBlock.begin(), leftBlock.begin() + left.gcount(), rightBlock.begin())) {
            return ::testing::AssertionFailure() << "the files part in the MiB at " << offset;
        }
        if (left.gcount() == 0) {
            return ::testing::AssertionSuccess();
        }
    }
}

class ObjectFileDownloadNginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new TempDir("swarmfix-www");
        root->write("data/big.lz", MakeObject(kBigObjectBytes));
        nginx = new PL_TestNginx(root->path());
    }
    static void TearDownTestSuite() {
        delete nginx;  // stops it by its pid
        delete root;
    }
    void SetUp() override {
        SetErrorTexts();
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
    }

    static TempDir* root;
    static PL_TestNginx* nginx;
    TempDir folder{"swarmfix-partial"};
    std::string partial = folder.file("big.part");
    PL_HttpConnection connection{FastHttpSettings()};
    PL_MessageList list;
    QuietHooks hooks;
};

TempDir* ObjectFileDownloadNginxTest::root = nullptr;
PL_TestNginx* ObjectFileDownloadNginxTest::nginx = nullptr;

TEST_F(ObjectFileDownloadNginxTest, ALargeObjectStreamsToTheFileByteForByte) {
    ASSERT_EQ(PL_HttpDownloadObjectToFile(partial, nginx->Url("/data/big.lz"), &list, hooks, connection),
              PL_kDownloadComplete)
        << list.GetText();
    EXPECT_TRUE(SameFiles(partial, root->file("data/big.lz")));
    EXPECT_EQ(hooks.lastPosition, kBigObjectBytes);
    EXPECT_EQ(hooks.fileDone, kBigObjectBytes);
}

TEST_F(ObjectFileDownloadNginxTest, APartialFileIsContinuedWithOneRangeRequestAndAFullOneIsLeftAsItIs) {
    const std::string object = MakeObject(kBigObjectBytes);
    const std::size_t held = 7 * kMiB + 123;
    const std::string path = "/data/big.lz";
    const std::size_t logLinesBefore = LogLinesFor(*nginx, path).size();
    folder.write("big.part", object.substr(0, held));
    ASSERT_EQ(PL_HttpDownloadObjectToFile(partial, nginx->Url(path), &list, hooks, connection), PL_kDownloadComplete)
        << list.GetText();
    EXPECT_TRUE(SameFiles(partial, root->file("data/big.lz")));
    EXPECT_EQ(hooks.fileDone, kBigObjectBytes - held);

    // The whole object held: nginx refuses the range with the object's size, which completes it.
    ASSERT_EQ(PL_HttpDownloadObjectToFile(partial, nginx->Url(path), &list, hooks, connection), PL_kDownloadComplete)
        << list.GetText();
    EXPECT_TRUE(SameFiles(partial, root->file("data/big.lz")));
    // More than the object held: the file cannot be a prefix of it and is fetched again.
    std::ofstream(partial, std::ios::binary | std::ios::app) << "stale tail";
    ASSERT_EQ(PL_HttpDownloadObjectToFile(partial, nginx->Url(path), &list, hooks, connection), PL_kDownloadComplete)
        << list.GetText();
    EXPECT_TRUE(SameFiles(partial, root->file("data/big.lz")));

    const std::vector<std::string> lines = LogLinesFor(*nginx, path, logLinesBefore + 4);
    const std::string size = std::to_string(kBigObjectBytes);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(logLinesBefore), lines.end()),
              (std::vector<std::string>{
                  "GET /data/big.lz HTTP/1.1|206|bytes=" + std::to_string(held) + "-",
                  "GET /data/big.lz HTTP/1.1|416|bytes=" + size + "-",
                  "GET /data/big.lz HTTP/1.1|416|bytes=" + std::to_string(kBigObjectBytes + 10) + "-",
                  "GET /data/big.lz HTTP/1.1|200|-",
              }));
    EXPECT_FALSE(list.HasErrors());
}

TEST_F(ObjectFileDownloadNginxTest, MemoryStaysSmallForAQuarterGibibyteObject) {
    constexpr std::size_t kObjectMiB = 256;
    {
        std::ofstream out(root->file("data/huge.lz"), std::ios::binary);
        for (std::size_t i = 0; i < kObjectMiB; ++i) {
            const std::string block = MakeObject(kMiB, unsigned(i));
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    // In a child, whose high-water mark can be reset to what it holds now, before the download.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = PL_Test_StatusKiB("VmHWM");
        const auto start = std::chrono::steady_clock::now();
        PL_HttpConnection childConnection(FastHttpSettings());
        QuietHooks childHooks;
        const int result =
            PL_HttpDownloadObjectToFile(partial, nginx->Url("/data/huge.lz"), nullptr, childHooks, childConnection);
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char report[128];
        const int length = std::snprintf(report, sizeof report, "%d %ld %ld %.3f", result, before,
                                         PL_Test_StatusKiB("VmHWM"), elapsed);
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], report, std::size_t(length));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char report[128] = {};
    [[maybe_unused]] const ssize_t got = ::read(pipeFds[0], report, sizeof report - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    int result = 0;
    long before = 0;
    long peak = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(report, "%d %ld %ld %lf", &result, &before, &peak, &seconds), 4) << report;
    EXPECT_EQ(result, PL_kDownloadComplete);
    EXPECT_TRUE(SameFiles(partial, root->file("data/huge.lz")));
    std::printf("peak resident memory %ld KiB before, %ld KiB during a %zu MiB download (%.0f MiB/s)\n", before, peak,
                kObjectMiB, double(kObjectMiB) / seconds);
    EXPECT_LT(peak - before, 16 * 1024) << "KiB gained while downloading";
    std::filesystem::remove(partial);
    std::filesystem::remove(root->file("data/huge.lz"));
}

}  // namespace
