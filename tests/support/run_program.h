#pragma once
// Runs a program the way a user starts it (no shell), with a chosen environment and working folder,
// and collects its exit code, stdout and stderr (through files, so children it leaves running cannot
// hold the test up). A program still running at the time limit is killed by its pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end in time or was killed by a signal
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> args;
    std::string workingFolder;                  // "" keeps ours
    std::map<std::string, std::string> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;          // removed
    std::chrono::milliseconds timeout{20000};
    std::function<void(pid_t)> onStarted;  // called with the child's pid once it runs
    bool stdoutToClosedPipe = false;       // stdout is a pipe nobody reads (as with `| head -n1`)
};

inline ProgramResult runProgram(const ProgramRun& run) {
    TempDir capture;
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& name : run.unsetEnv) env.erase(name);
    for (const auto& [k, v] : run.setEnv) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvStrings{run.program};
    argvStrings.insert(argvStrings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int closedPipe[2] = {-1, -1};
    if (run.stdoutToClosedPipe && ::pipe2(closedPipe, O_CLOEXEC) == 0) {
        ::close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, capture.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, capture.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!run.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.workingFolder.c_str());
    ProgramResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // As a shell starts it: SIGPIPE at its default, whatever this test process did with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid, run.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe[1] >= 0) ::close(closedPipe[1]);
    if (error != 0) {
        result.err = "spawn failed";
        return result;
    }
    if (run.onStarted) run.onStarted(pid);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > run.timeout) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(capture.file("out"));
    result.err = readFile(capture.file("err"));
    return result;
}

// Polls until the condition holds or the time runs out.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
