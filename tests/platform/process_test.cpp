#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <functional>
#include <thread>

#include "base/text.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string probePath() { return fs::path(PL_Platform_ExecutablePath()).parent_path() / "process_probe"; }

std::vector<std::string> waitForProbe(pid_t pid, const std::string& outFile) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    std::istringstream in(readFile(outFile));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    } cases[] = {
        {R"("C:\Game Dir\run.exe" -s -p "pre fix\")", V{R"(C:\Game Dir\run.exe)", "-s", "-p", "pre fix\""}},
        {R"(a  b	c)", V{"a", "b", "c"}},
        {R"(a\\\"b "c\\" d)", V{R"(a\"b)", R"(c\)", "d"}},
        {R"(x\y "" z)", V{R"(x\y)", "", "z"}},
        {R"("say ""hi""")", V{R"(say "hi")"}},
        {"", V{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_Process_SplitCommandLine(c.line), c.args) << c.line;
    }
}

TEST(ProcessRun, StartsInTheProgramsFolderWithItsArguments) {
    TempDir dir;
    const std::string program = dir.file("bin/probe");
    fs::create_directories(dir.file("bin"));
    fs::copy_file(probePath(), program);
    pid_t pid = 0;
    ASSERT_EQ(PL_Process_Start(program, R"(-s -p "a b")", &pid), 0);
    const auto lines = waitForProbe(pid, dir.file("bin/probe-out.txt"));
    EXPECT_EQ(lines, (std::vector<std::string>{fs::canonical(dir.file("bin")).string(), "-s", "-p", "a b"}));
}

TEST(ProcessRun, AProgramWithoutFolderRunsInTheCurrentFolder) {
    TempDir dir;
    fs::copy_file(probePath(), dir.file("probe"));
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    pid_t pid = 0;
    const bool started = PL_Process_Start("probe", "x", &pid) == 0;
    fs::current_path(saved);
    ASSERT_TRUE(started);
    const auto lines = waitForProbe(pid, dir.file("probe-out.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], fs::canonical(dir.path()).string());
}

TEST(ProcessRun, LongArgumentTextIsCutToTheCommandLineLimit) {
    TempDir dir;
    const std::string program = dir.file("probe");
    fs::copy_file(probePath(), program);
    pid_t pid = 0;
    ASSERT_EQ(PL_Process_Start(program, std::string(1000, 'z'), &pid), 0);
    const auto lines = waitForProbe(pid, dir.file("probe-out.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].size(), 511 - (program.size() + 3));  // quotes and the blank count too
}

TEST(ProcessRun, ArgumentsGivenAsAListArriveExactly) {
    TempDir dir;
    const std::string program = dir.file("bin/probe");
    fs::create_directories(dir.file("bin"));
    fs::copy_file(probePath(), program);
    const std::vector<std::string> args{"-p", R"(sub\)", R"(a" -x "b)", "", "two  blanks", std::string(600, 'y')};
    pid_t pid = 0;
    ASSERT_EQ(PL_Process_StartWithArguments(program, args, &pid), 0);
    auto lines = waitForProbe(pid, dir.file("bin/probe-out.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), fs::canonical(dir.file("bin")).string());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, args);
}

TEST(ProcessRun, AProgramStartsWithNoSignalBlockedWhateverTheStarterBlocks) {
    // A console run blocks the stop signals in all its threads; the patchers and the game it starts
    // must still be interruptible and endable.
    TempDir dir;
    const std::string program = dir.file("probe");
    fs::copy_file(probePath(), program);
    const struct {
        const char* how;
        std::function<int(pid_t*)> start;
    } starts[] = {
        {"argument text", [&](pid_t* pid) { return PL_Process_Start(program, "blocked", pid); }},
        {"argument list", [&](pid_t* pid) { return PL_Process_StartWithArguments(program, {"blocked"}, pid); }},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.how);
        sigset_t stops, previous;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
        pid_t pid = 0;
        const int error = s.start(&pid);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(waitForProbe(pid, dir.file("probe-out.txt")), std::vector<std::string>{});
    }
}

TEST(ProcessRun, FailuresReturnTheErrorAndStartNothing) {
    EXPECT_EQ(PL_Process_Start("", "args"), EINVAL);
    EXPECT_EQ(PL_Process_Start("/nonexistent/game.bin", "-x"), ENOENT);
    EXPECT_EQ(PL_Process_StartWithArguments("/nonexistent/game.bin", {"-x"}), ENOENT);
}

namespace {

// How a child of this test ended: the signal that ended it, or 0 when it is still running after the wait.
int endingSignal(pid_t pid, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void startProbe(const std::string& program, const char* mode, pid_t& pid) {
    ASSERT_EQ(PL_Process_Start(program, mode, &pid), 0);
    // Running the program, not still the spawner: /proc shows the file once exec is done.
    ASSERT_TRUE(waitUntil([&] {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e).string() == fs::canonical(program).string();
    }));
}

}  // namespace

TEST(ProcessEndCopies, EndsOnlyThisUsersCopiesOfThatVeryFile) {
    TempDir dir;
    const std::string name = "SwarmfixEndProbe";
    const std::string program = dir.file("game/" + name);
    const std::string namesake = dir.file("elsewhere/" + name);  // same name, another folder
    fs::create_directories(dir.file("game"));
    fs::create_directories(dir.file("elsewhere"));
    fs::copy_file(probePath(), program);
    fs::copy_file(probePath(), namesake);
    pid_t first = 0, replaced = 0, other = 0;
    startProbe(program, "sleep", first);
    startProbe(program, "sleep", replaced);
    startProbe(namesake, "sleep", other);
    // A newer file renamed over the program: the copies started from the old one count too.
    fs::copy_file(probePath(), dir.file("game/newer"));
    fs::rename(dir.file("game/newer"), program);

    EXPECT_EQ(PL_Process_EndCopiesOf(dir.file("game/../game/" + name)), 2);
    // Asked, and ended at once (they may still be leaving when the call returns).
    EXPECT_EQ(endingSignal(first, std::chrono::milliseconds(2000)), SIGTERM);
    EXPECT_EQ(endingSignal(replaced, std::chrono::milliseconds(2000)), SIGTERM);
    EXPECT_EQ(endingSignal(other), 0);
    // Another letter case names another file here.
    EXPECT_EQ(PL_Process_EndCopiesOf(dir.file("elsewhere/" + PL_Str_ToUpperAscii(name))), 0);
    EXPECT_EQ(endingSignal(other), 0);
    EXPECT_EQ(PL_Process_EndCopiesOf(namesake), 1);
    EXPECT_EQ(endingSignal(other, std::chrono::milliseconds(2000)), SIGTERM);
    EXPECT_EQ(PL_Process_EndCopiesOf(program), 0);
    EXPECT_EQ(PL_Process_EndCopiesOf(dir.file("no-such-folder/" + name)), 0);
}

TEST(ProcessEndCopies, AProcessThatDoesNotEndWhenAskedIsKilledAfterTheWait) {
    TempDir dir;
    const std::string program = dir.file("stubborn");
    fs::copy_file(probePath(), program);
    pid_t pid = 0;
    startProbe(program, "sleep-ignoring-term", pid);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir.file("ignoring-term")); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PL_Process_EndCopiesOf(program, std::chrono::milliseconds(300)), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(endingSignal(pid, std::chrono::milliseconds(2000)), SIGKILL);
}

TEST(ProcessEndCopies, AnotherUsersCopyIsLeftAlone) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string program = dir.file("shared-probe");
    fs::copy_file(probePath(), program);
    fs::permissions(program, fs::perms::all);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // nobody's process, running the same file
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::execl(program.c_str(), program.c_str(), "sleep", static_cast<char*>(nullptr));
        ::_exit(3);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e).string() == fs::canonical(program).string();
    }));
    EXPECT_EQ(PL_Process_EndCopiesOf(program, std::chrono::milliseconds(100)), 0);
    EXPECT_EQ(endingSignal(pid, std::chrono::milliseconds(200)), 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(endingSignal(pid, std::chrono::milliseconds(2000)), SIGKILL);
}

TEST(ProcessRun, AStartedProgramIsSeenToEndAndIsReaped) {
    pid_t pid = 0;
    ASSERT_EQ(PL_Process_Start("/bin/sleep", "0.3", &pid), 0);
    EXPECT_FALSE(PL_Process_HasEnded(pid));
    const auto start = std::chrono::steady_clock::now();
    while (!PL_Process_HasEnded(pid) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: no zombie left behind
    EXPECT_TRUE(PL_Process_HasEnded(pid));
}
