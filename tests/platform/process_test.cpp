#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>

#include "platform/executable.h"
#include "platform/process.h"
#include "base/text.h"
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

TEST(ProcessRun, FailuresReturnTheErrorAndStartNothing) {
    EXPECT_EQ(PL_Process_Start("", "args"), EINVAL);
    EXPECT_EQ(PL_Process_Start("/nonexistent/game.bin", "-x"), ENOENT);
    EXPECT_EQ(PL_Process_StartWithArguments("/nonexistent/game.bin", {"-x"}), ENOENT);
}

TEST(ProcessKillByName, EndsEveryMatchingProcessButNothingElse) {
    TempDir dir;
    const std::string name = "SwarmfixKillProbe" + std::to_string(::getpid());
    const std::string program = dir.file(name);
    fs::copy_file(probePath(), program);
    pid_t first = 0, second = 0;
    ASSERT_EQ(PL_Process_Start(program, "sleep", &first), 0);
    ASSERT_EQ(PL_Process_Start(program, "sleep", &second), 0);
    // Give both a moment to exec so /proc shows the new program.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Another folder and different letter case: only the file name counts.
    EXPECT_EQ(PL_Process_KillByNameCode("/elsewhere/" + PL_Str_ToUpperAscii(name)), kPL_KillDone);
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EXPECT_EQ(PL_Process_KillByNameCode(program), kPL_KillNoMatch);
    EXPECT_FALSE(PL_Process_KillByName(program));
    EXPECT_EQ(PL_Process_KillByNameCode(""), kPL_KillBadName);
    EXPECT_EQ(PL_Process_KillByNameCode(std::string(300, 'n')), kPL_KillBadName);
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
