// bench-window-start: how long the patcher takes from its start to its first painted window, against a
// bare wxWidgets program that shows one empty frame, both on the same private X display; medians of
// five runs each, taken in turns. The patcher's skin is the sample skin with a news page (an iframe on a
// page served by loopback nginx), which must not hold the first paint up. A run counts as painted when a
// point near the middle of the screen shows the colour the program paints there (the bare frame's
// colour; the skin's header for ours); the news page counts as shown when its colour fills a point of
// its rectangle. Printed before that: the patcher's CPU use while idle after completion
// (SWARMFIX_BENCH_IDLE_SECONDS, default 30), whether 1,000 progress reports a second keep the window
// thread current, and the resident memory once complete, with and without the page (the program, and
// the program with the web engine's helper processes).
// The last line is "ratio <bare time / our time>".

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable.h"
#include "support/process_status.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"
#include "support/test_xvfb.h"
#include "support/x_screen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;
constexpr std::uint32_t kBareColour = 0x123456;
constexpr std::uint32_t kSkinHeader = 0x283448;  // the sample skin's header band, where the probe looks
// The news page: a rectangle of the skin below its header, filled with one colour.
constexpr int kNewsX = 24, kNewsY = 60, kNewsW = 432, kNewsH = 48;
constexpr std::uint32_t kNewsColour = 0xE0107A;
constexpr int kSkinW = 480, kSkinH = 300;

std::string binDir() { return fs::path(PL_Platform_ExecutablePath()).parent_path().string(); }

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::string& display, const std::string& runtimeDir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Ends the process; the CPU time (user + system, seconds) it had used.
double end(pid_t pid) {
    ::kill(pid, SIGKILL);
    rusage usage{};
    ::wait4(pid, nullptr, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The point 120 pixels above the middle of the screen: inside both centred windows, on the skin's
// header band, which no control covers and no progress changes.
std::uint32_t probe(PL_TestScreen& screen) { return screen.PixelAt(screen.Width() / 2, screen.Height() / 2 - 120); }

// The middle of the news page's rectangle in the centred window.
std::uint32_t newsProbe(PL_TestScreen& screen) {
    return screen.PixelAt((screen.Width() - kSkinW) / 2 + kNewsX + kNewsW / 2,
                          (screen.Height() - kSkinH) / 2 + kNewsY + kNewsH / 2);
}

// Seconds from the start until the middle of the screen shows the colour; negative when it never did.
// With newsShown, also the seconds until the news page shows.
double timeToPaint(PL_TestScreen& screen, const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& display, const std::string& runtimeDir,
                   std::uint32_t colour, double* newsShown = nullptr, double* cpu = nullptr) {
    waitUntil([&] { return probe(screen) == 0; }, 5s);
    const auto start = Clock::now();
    const pid_t pid = spawn(program, args, folder, display, runtimeDir);
    const bool painted = waitUntil([&] { return probe(screen) == colour; }, 30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (newsShown) {
        const bool shown = waitUntil([&] { return newsProbe(screen) == kNewsColour; }, 30s);
        *newsShown = shown ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
    }
    const double used = end(pid);
    if (cpu) *cpu = used;
    return painted ? seconds : -1;
}

// The processes below pid (the web engine's helpers), by their parent ids.
std::vector<pid_t> descendants(pid_t root) {
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == found[i]) found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Resident memory (KiB) of the patcher once complete (and its page loaded): its own, and with its helpers.
std::pair<long, long> residentOnceComplete(const std::string& patcher, const std::string& folder,
                                           const std::string& display, const std::string& runtimeDir, bool page) {
    fs::remove_all(folder + "/temp");
    const pid_t pid = spawn(patcher, {}, folder, display, runtimeDir);
    const auto log = [&] { return readFile(folder + "/temp/Patcher.stdout.log"); };
    waitUntil([&] { return log().find("Patching complete") != std::string::npos; }, 30s);
    if (page) waitUntil([&] { return log().find("loaded in") != std::string::npos; }, 30s);
    std::this_thread::sleep_for(2s);
    long own = PL_Test_StatusKiB("VmRSS", pid), all = 0;
    for (pid_t p : descendants(pid)) all += std::max(0L, PL_Test_StatusKiB("VmRSS", p));
    end(pid);
    return {own, all};
}

// "Web page ... loaded in <n> ms" from the patcher's log; -1 when it is not there.
int pageLoadMs(const std::string& folder) {
    const std::string log = readFile(folder + "/temp/Patcher.stdout.log");
    const size_t at = log.find(" loaded in ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 11);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

int main() {
    PL_TestXvfb xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "bench-window-start: Xvfb did not start\n");
        return 1;
    }
    PL_TestScreen screen(xvfb.Display());
    TempDir game{"swarmfix-bench-game"};
    TempDir www{"swarmfix-bench-www"};
    fs::create_directories(game.file("run"));
    www.write("patch.xml", "<torrent_config/>");
    PL_TestNginx nginx(www.path());
    if (!nginx.Running()) {
        std::fprintf(stderr, "bench-window-start: nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    const std::string source = SWARMFIX_SOURCE_TREE;
    www.write(
        "news.html",
        "<html><head><style>html,body{margin:0;height:100%;background:#e0107a}</style></head><body></body></html>");
    // Two deployments in two game folders: the sample skin with the news page, and without it.
    TempDir plainGame{"swarmfix-bench-plain"};
    for (bool page : {true, false}) {
        TempDir deployment{"swarmfix-bench-deployment"};
        deployment.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                                 nginx.Url("/patch.xml") + "\" languagePath=\"lang/en.xml\"/>");
        deployment.write("lang/en.xml", readFile(source + "/deploy/lang/en.xml"));
        for (const auto& entry : fs::directory_iterator(source + "/deploy/skin")) {
            if (entry.path().filename() != "skin.xml")
                fs::copy_file(entry.path(), deployment.file(entry.path().filename().string()));
        }
        std::string xml = readFile(source + "/deploy/skin/skin.xml");
        if (page) {
            xml.insert(xml.rfind("</skin>"),
                       "<control type=\"iframe\" id=\"NEWS\" link_url=\"" + nginx.Url("/news.html") + "\" x=\"" +
                           std::to_string(kNewsX) + "\" y=\"" + std::to_string(kNewsY) + "\" width=\"" +
                           std::to_string(kNewsW) + "\" height=\"" + std::to_string(kNewsH) + "\"/>\n");
        }
        deployment.write("skin.xml", xml);
        ProgramRun pack;
        pack.program = "/bin/bash";
        pack.args = std::vector<std::string>{source + "/tools/swarmfix-deploy", binDir() + "/swarmfix",
                                             deployment.path(), (page ? game : plainGame).file("Patcher")};
        if (runProgram(pack).exitCode != 0) {
            std::fprintf(stderr, "bench-window-start: swarmfix-deploy failed\n");
            return 1;
        }
    }
    const std::string patcher = game.file("Patcher");
    const std::string runtime = game.file("run");

    // Idle after completion: the worker has finished its list and the window waits for the player.
    {
        const int seconds =
            std::getenv("SWARMFIX_BENCH_IDLE_SECONDS") ? std::atoi(std::getenv("SWARMFIX_BENCH_IDLE_SECONDS")) : 30;
        const pid_t pid = spawn(patcher, {}, game.path(), xvfb.Display(), runtime);
        const bool complete = waitUntil(
            [&] {
                return readFile(game.file("temp/Patcher.stdout.log")).find("Patching complete") != std::string::npos;
            },
            30s);
        std::this_thread::sleep_for(2s);  // the gauges' last approach
        const long before = cpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const long after = cpuTicks(pid);
        end(pid);
        const double percent =
            100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
        std::printf("idle after completion: %.2f %% of one core over %d s%s (target < 1 %%)\n", percent, seconds,
                    complete ? "" : " (completion was not seen)");
    }

    // Progress reports at 1,000 a second.
    {
        ProgramRun stream;
        stream.program = binDir() + "/bench-window-progress-stream";
        stream.args = {source + "/deploy/skin", "5"};
        stream.setEnv = {{"DISPLAY", xvfb.Display()}};
        stream.timeout = 60s;
        const ProgramResult r = runProgram(stream);
        const std::string last = r.out.substr(
            r.out.rfind("progress stream:") == std::string::npos ? r.out.size() : r.out.rfind("progress stream:"));
        std::printf("%s", last.empty() ? ("progress stream failed: " + r.err + "\n").c_str() : last.c_str());
    }

    // Resident memory once complete, with and without the news page.
    {
        const auto [withOwn, withAll] = residentOnceComplete(patcher, game.path(), xvfb.Display(), runtime, true);
        const int loadMs = pageLoadMs(game.path());
        const auto [withoutOwn, withoutAll] =
            residentOnceComplete(plainGame.file("Patcher"), plainGame.path(), xvfb.Display(), runtime, false);
        std::printf(
            "resident memory once complete: with the news page %ld MiB (%ld MiB with the web engine's processes), "
            "without it %ld MiB (%ld MiB)\n",
            withOwn / 1024, withAll / 1024, withoutOwn / 1024, withoutAll / 1024);
        std::printf("news page load, from the engine's request to its load event: %d ms\n", loadMs);
    }

    std::vector<double> bare, ours, news, plain, bareCpu, oursCpu;
    for (int i = 0; i < kRuns; ++i) {
        double cpu = 0;
        bare.push_back(timeToPaint(screen, binDir() + "/bench-window-start-bare", {}, "", xvfb.Display(), runtime,
                                   kBareColour, nullptr, &cpu));
        bareCpu.push_back(cpu);
        plain.push_back(
            timeToPaint(screen, plainGame.file("Patcher"), {}, plainGame.path(), xvfb.Display(), runtime, kSkinHeader));
        double shown = -1;
        ours.push_back(
            timeToPaint(screen, patcher, {}, game.path(), xvfb.Display(), runtime, kSkinHeader, &shown, &cpu));
        oursCpu.push_back(cpu);
        news.push_back(shown);
    }
    if (std::count(news.begin(), news.end(), -1.0)) std::printf("the news page was not seen in every run\n");
    std::printf("start to news page shown, median of %d: %.3f s\n", kRuns, median(news));
    if (std::count(bare.begin(), bare.end(), -1.0) || std::count(ours.begin(), ours.end(), -1.0)) {
        std::fprintf(stderr, "bench-window-start: a window was never painted\n");
        return 1;
    }
    std::printf(
        "start to first painted window, median of %d: bare wxWidgets frame %.3f s, swarmfix without a news page "
        "%.3f s, swarmfix with it %.3f s\n",
        kRuns, median(bare), median(plain), median(ours));
    std::printf(
        "CPU time (user + system) of the process until the news page showed / until painted, median: swarmfix %.3f s, "
        "bare frame %.3f s\n",
        median(oursCpu), median(bareCpu));
    std::printf("ratio %.3f\n", median(bare) / median(ours));
    return 0;
}
