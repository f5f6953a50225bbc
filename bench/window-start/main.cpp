// bench-window-start: how long the patcher takes from its start to its first painted window, against a
// bare wxWidgets program that shows one empty frame, both on the same private X display; medians of
// five runs each, taken in turns. A run counts as painted when a point near the middle of the screen
// shows the colour the program paints there (the bare frame's colour; the skin's header for ours).
// Printed before that: the patcher's CPU use while idle after completion (SWARMFIX_BENCH_IDLE_SECONDS,
// default 30) and whether 1,000 progress reports a second keep the window thread current.
// The last line is "ratio <bare time / our time>".

#include <signal.h>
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

void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The point 120 pixels above the middle of the screen: inside both centred windows, on the skin's
// header band, which no control covers and no progress changes.
std::uint32_t probe(PL_TestScreen& screen) {
    return screen.PixelAt(screen.Width() / 2, screen.Height() / 2 - 120);
}

// Seconds from the start until the middle of the screen shows the colour; negative when it never did.
double timeToPaint(PL_TestScreen& screen, const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& display, const std::string& runtimeDir,
                   std::uint32_t colour) {
    waitUntil([&] { return probe(screen) == 0; }, 5s);
    const auto start = Clock::now();
    const pid_t pid = spawn(program, args, folder, display, runtimeDir);
    const bool painted = waitUntil([&] { return probe(screen) == colour; }, 30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    end(pid);
    return painted ? seconds : -1;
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
    TempDir deployment{"swarmfix-bench-deployment"};
    fs::create_directories(game.file("run"));
    www.write("patch.xml", "<torrent_config/>");
    PL_TestNginx nginx(www.path());
    if (!nginx.Running()) {
        std::fprintf(stderr, "bench-window-start: nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    const std::string source = SWARMFIX_SOURCE_TREE;
    deployment.write("Swarmfix.url.xml", "<swarmfix localConfigPath=\"local.xml\" remoteConfigPath=\"" +
                                             nginx.Url("/patch.xml") + "\" languagePath=\"lang/en.xml\"/>");
    deployment.write("lang/en.xml", readFile(source + "/deploy/lang/en.xml"));
    for (const auto& entry : fs::directory_iterator(source + "/deploy/skin")) {
        fs::copy_file(entry.path(), deployment.file(entry.path().filename().string()));
    }
    ProgramRun pack;
    pack.program = "/bin/bash";
    pack.args = {source + "/tools/swarmfix-deploy", binDir() + "/swarmfix", deployment.path(), game.file("Patcher")};
    if (runProgram(pack).exitCode != 0) {
        std::fprintf(stderr, "bench-window-start: swarmfix-deploy failed\n");
        return 1;
    }
    const std::string patcher = game.file("Patcher");
    const std::string runtime = game.file("run");

    // Idle after completion: the worker has finished its list and the window waits for the player.
    {
        const int seconds = std::getenv("SWARMFIX_BENCH_IDLE_SECONDS") ? std::atoi(std::getenv("SWARMFIX_BENCH_IDLE_SECONDS")) : 30;
        const pid_t pid = spawn(patcher, {}, game.path(), xvfb.Display(), runtime);
        const bool complete = waitUntil(
            [&] { return readFile(game.file("temp/Patcher.stdout.log")).find("Patching complete") != std::string::npos; }, 30s);
        std::this_thread::sleep_for(2s);  // the gauges' last approach
        const long before = cpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const long after = cpuTicks(pid);
        end(pid);
        const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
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
        const std::string last = r.out.substr(r.out.rfind("progress stream:") == std::string::npos ? r.out.size() : r.out.rfind("progress stream:"));
        std::printf("%s", last.empty() ? ("progress stream failed: " + r.err + "\n").c_str() : last.c_str());
    }

    std::vector<double> bare, ours;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(timeToPaint(screen, binDir() + "/bench-window-start-bare", {}, "", xvfb.Display(), runtime, kBareColour));
        ours.push_back(timeToPaint(screen, patcher, {}, game.path(), xvfb.Display(), runtime, kSkinHeader));
    }
    if (std::count(bare.begin(), bare.end(), -1.0) || std::count(ours.begin(), ours.end(), -1.0)) {
        std::fprintf(stderr, "bench-window-start: a window was never painted\n");
        return 1;
    }
    std::printf("start to first painted window, median of %d: bare wxWidgets frame %.3f s, swarmfix %.3f s\n", kRuns,
                median(bare), median(ours));
    std::printf("ratio %.3f\n", median(bare) / median(ours));
    return 0;
}
