// Compares the object download with the curl program on the same URLs of a loopback nginx, in one run:
//   1. one large object (512 MiB by default, or the MiB given as first argument): best time of three
//      rounds each, and the peak memory our download adds;
//      The large object is also downloaded into a file, the way the patcher stores objects.
//   2. 2,000 objects of 4 KiB: one patcher connection against one curl process given the same list.
// The last line is "ratio <x>" with x = curl's time / ours for the large object (higher is better).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/http_connection.h"
#include "net/object_download.h"
#include "net/object_file_download.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

// Serves generated files from a scratch folder through a local nginx and times fetching them, both
// with a spawned curl process and in-process through PL_HttpConnection. Main makes the files
// first, measures memory on one large download, then times the large and small sets in alternating
// rounds and prints the best of each. The helpers time a single transfer and end the program on
// failure, so a failed transfer never enters a result. The order matters for the memory figure,
// because the process peak it relies on can only rise.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr int kSmallObjects = 2000;
constexpr std::size_t kSmallBytes = 4096;

// Hooks that never cancel and report nothing, so the timings carry almost no progress cost. The
// two counters are handed out by reference, so the object has to outlive the download call; the
// helpers keep it on their stack and start each transfer from zero.
class QuietHooks : public PL_DownloadHooks {
public:
    bool ShouldContinue() override { return true; }
    void OnProgress(std::uint64_t, std::uint64_t) override {}
    std::uint64_t& FileDoneBytes() override { return m_file; }
    std::uint64_t& OverallDoneBytes() override { return m_overall; }

private:
    std::uint64_t m_file = 0;
    std::uint64_t m_overall = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Repeats one pseudo-random 1 MiB block until the size is reached, so memory use stays small
// whatever the object size. The last write is cut to the remainder: 2.5 MiB would go out as 1, 1
// and 0.5 MiB.
void WriteObject(const std::string& path, std::size_t bytes) {
    std::string block(1 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : block) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        c = char(state >> 24);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        out.write(block.data(), std::streamsize(std::min(block.size(), bytes - written)));
    }
}

// Runs curl with a clean configuration and no proxy (nothing may leave the loopback) and times it.
double RunCurl(const std::vector<std::string>& arguments) {
    // curl honours -q only as its first argument, so it must stay ahead of the caller's arguments.
    std::vector<std::string> all = {"curl", "-q", "-s", "--noproxy", "*"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of the vector above, which must therefore be complete
    // before this loop and unchanged until the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The time spans process start to exit, so curl's own startup is part of its figure.
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return seconds;
}

// The second field of statm is the resident set in pages; with 4 KiB pages, 1000 pages give 4000
// KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB, the same unit as ResidentKiB, so the two can be subtracted. It is
    // the highest value over the life of the process.
    return usage.ru_maxrss;
}

// The buffer is new on each call, so growing it counts towards the time. The connection belongs to
// the caller, who decides whether transfers share it.
double DownloadOnce(PL_HttpConnection& connection, const std::string& url, std::size_t expected) {
    QuietHooks hooks;
    std::vector<std::uint8_t> buffer;
    const auto start = Clock::now();
    const int result = PL_HttpDownloadObject(buffer, url, nullptr, hooks, connection);
    const double seconds = Seconds(Clock::now() - start);
    if (result != PL_kDownloadComplete || buffer.size() != expected) {
        std::fprintf(stderr, "download of %s failed\n", url.c_str());
        std::exit(1);
    }
    return seconds;
}

double DownloadToFileOnce(PL_HttpConnection& connection, const std::string& url, const std::string& path) {
    QuietHooks hooks;
    // Removed before the clock starts, so each round begins without the previous round's file and
    // the deletion isn't timed.
    std::remove(path.c_str());
    const auto start = Clock::now();
    const int result = PL_HttpDownloadObjectToFile(path, url, nullptr, hooks, connection);
    const double seconds = Seconds(Clock::now() - start);
    if (result != PL_kDownloadComplete) {
        std::fprintf(stderr, "download of %s into a file failed\n", url.c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largeMiB = argc > 1 ? std::size_t(std::atol(argv[1])) : 512;
    const std::size_t largeBytes = largeMiB << 20;

    TempDir www("swarmfix-bench-www");
    WriteObject(www.file("large.lz"), largeBytes);
    std::vector<std::string> smallUrls;
    PL_TestNginxOptions options;
    options.accessLog = false;
    PL_TestNginx nginx(www.path(), options);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    for (int i = 0; i < kSmallObjects; ++i) {
        const std::string name = "small/" + std::to_string(i) + ".lz";
        // Each object is one repeated letter chosen by its index; number 27 is filled with 'b'.
        www.write(name, std::string(kSmallBytes, char('a' + i % 26)));
        smallUrls.push_back(nginx.Url("/" + name));
    }
    const std::string largeUrl = nginx.Url("/large.lz");

    // Memory first, while the process is still small: what one download adds at its peak.
    const long baseKiB = ResidentKiB();
    {
        PL_HttpConnection connection;
        DownloadOnce(connection, largeUrl, largeBytes);
    }
    const long addedMiB = (PeakResidentKiB() - baseKiB) / 1024;

    // Starting values far above any real time, so the first round always replaces them.
    double curlLarge = 1e9;
    double oursLarge = 1e9;
    double oursToFile = 1e9;
    const std::string partial = www.file("large.part");
    for (int round = 0; round < kRounds; ++round) {
        curlLarge = std::min(curlLarge, RunCurl({"-o", "/dev/null", largeUrl}));
        // A new connection object per round, as each curl run is a new process too. The download
        // into a file comes second on this same object.
        PL_HttpConnection connection;
        oursLarge = std::min(oursLarge, DownloadOnce(connection, largeUrl, largeBytes));
        oursToFile = std::min(oursToFile, DownloadToFileOnce(connection, largeUrl, partial));
    }
    std::remove(partial.c_str());

    const std::string curlList = www.file("small-urls.txt");
    {
        // The inner scope closes the list, which flushes it to disk before curl reads it. Each URL
        // is paired with its own output line, since curl applies one output to one URL.
        std::ofstream list(curlList);
        for (const std::string& url : smallUrls) list << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    double curlSmall = 1e9;
    double oursSmall = 1e9;
    long connections = 0;
    for (int round = 0; round < kRounds; ++round) {
        curlSmall = std::min(curlSmall, RunCurl({"-K", curlList}));
        PL_HttpConnection connection;
        const auto start = Clock::now();
        // The outer clock covers the whole batch, including each call's buffer and hooks, so the
        // single times returned here are ignored.
        for (const std::string& url : smallUrls) DownloadOnce(connection, url, kSmallBytes);
        oursSmall = std::min(oursSmall, Seconds(Clock::now() - start));
        connections = connection.ConnectionsOpened();
    }

    std::printf("large object %zu MiB: curl %.3f s (%.0f MiB/s), ours %.3f s (%.0f MiB/s); ours adds %ld MiB "
                "at peak (limit %zu MiB)\n",
                largeMiB, curlLarge, double(largeMiB) / curlLarge, oursLarge, double(largeMiB) / oursLarge, addedMiB,
                largeMiB + 32);
    std::printf("large object into a file: ours %.3f s (%.0f MiB/s)\n", oursToFile, double(largeMiB) / oursToFile);
    // This quotient is ours over curl, the reverse of the last line, so lower is better: 0.3 s
    // against 0.2 s gives 1.50.
    std::printf("small objects %d x %zu KiB: curl %.3f s, ours %.3f s over %ld connection(s); ours/curl %.2f "
                "(target <= 1.5)\n",
                kSmallObjects, kSmallBytes / 1024, curlSmall, oursSmall, connections, oursSmall / curlSmall);
    // With curl at 0.6 s and ours at 0.5 s this prints 1.200.
    std::printf("ratio %.3f\n", curlLarge / oursLarge);
    return 0;
}
