#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/format.h"
#include "base/path.h"
#include "base/text.h"

extern char** environ;

namespace {

constexpr size_t kCommandLineChars = 511;

}  // namespace

std::vector<std::string> PL_Process_SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string PL_Process_QuoteArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\r\n\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; others stay literal.
        quoted.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        quoted += c;
        slashes = 0;
    }
    // Before the closing quote, every backslash is doubled so that none escapes it.
    quoted.append(slashes * 2, '\\');
    quoted += '"';
    return quoted;
}

namespace {

// Starts argv (argv[0] being path as the program sees it) in the path's folder.
int spawnInProgramFolder(const std::string& path, std::vector<std::string>& args, pid_t* pid) {
    if (path.empty()) {
        return EINVAL;
    }
    std::string folder, name;
    PL_Path_GetDirectory(path, folder, name);
    folder = std::string(PL_Utf8_Prefix(folder, 259));

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // The started program runs in its own folder, so a relative program path is resolved from ours.
    std::string program = path;
    if (!program.empty() && program.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) program = PL_Path_Join(cwd, program);
    }
    // The started program gets the signals a shell would give it: a stop-signal watcher blocks them on
    // this thread, and a blocked set survives the exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0 && pid) {
        *pid = child;
    }
    return error;
}

}  // namespace

int PL_Process_Start(const std::string& path, const std::string& arguments, pid_t* pid) {
    const std::string commandLine(PL_Utf8_Prefix(PL_Format("\"%s\" %s", path, arguments), kCommandLineChars));
    std::vector<std::string> args = PL_Process_SplitCommandLine(commandLine);
    if (args.empty()) {
        args.push_back(path);
    }
    return spawnInProgramFolder(path, args, pid);
}

int PL_Process_StartWithArguments(const std::string& path, const std::vector<std::string>& arguments, pid_t* pid) {
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return spawnInProgramFolder(path, args, pid);
}

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";  // how the kernel shows a replaced or removed file
constexpr auto kEndPoll = std::chrono::milliseconds(20);
constexpr auto kKillWait = std::chrono::milliseconds(1000);

// The file a running process executes, as the kernel names it, or "" when it cannot be read (another
// user's process, one that has ended, a zombie).
std::string processExecutable(pid_t pid) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    std::string exe(target, static_cast<size_t>(n));
    if (exe.size() > kDeletedMark.size() && exe.ends_with(kDeletedMark)) {
        exe.resize(exe.size() - kDeletedMark.size());
    }
    return exe;
}

// The real user of a process, from the "Uid:" line of its status; false when it cannot be read.
bool processRealUser(pid_t pid, uid_t& user) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* status = std::fopen(path, "re");
    if (!status) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
        unsigned long value = 0;
        found = std::sscanf(line, "Uid: %lu", &value) == 1;
        user = static_cast<uid_t>(value);
    }
    std::fclose(status);
    return found;
}

// The path a process running the file at path shows as its executable: the file's real path, or the
// real path of its folder and its name when the file is gone.
std::string executableName(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
        return resolved;
    }
    std::string folder, name;
    PL_Path_GetDirectory(path, folder, name);
    if (name.empty() || !::realpath(folder.empty() ? "." : folder.c_str(), resolved)) {
        return {};
    }
    return PL_Path_Join(resolved, name);
}

std::vector<pid_t> copiesRunning(const std::string& executable) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return found;
    }
    const pid_t self = ::getpid();
    const uid_t user = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || id <= 0 || id == self) {
            continue;
        }
        const auto pid = static_cast<pid_t>(id);
        uid_t owner = 0;
        if (processExecutable(pid) == executable && processRealUser(pid, owner) && owner == user) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// Waits until none of the processes runs the executable any more, or the time is up; returns those left.
std::vector<pid_t> waitForEnd(std::vector<pid_t> pids, const std::string& executable, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::erase_if(pids, [&](pid_t pid) { return processExecutable(pid) != executable; });
        if (pids.empty() || std::chrono::steady_clock::now() >= deadline) {
            return pids;
        }
        std::this_thread::sleep_for(kEndPoll);
    }
}

}  // namespace

int PL_Process_EndCopiesOf(const std::string& path, std::chrono::milliseconds askWait) {
    const std::string executable = executableName(path);
    if (executable.empty()) {
        return 0;
    }
    std::vector<pid_t> asked;
    for (const pid_t pid : copiesRunning(executable)) {
        if (::kill(pid, SIGTERM) == 0) asked.push_back(pid);
    }
    const int signalled = static_cast<int>(asked.size());
    std::vector<pid_t> left = waitForEnd(std::move(asked), executable, askWait);
    if (!left.empty()) {
        for (const pid_t pid : left) ::kill(pid, SIGKILL);
        waitForEnd(std::move(left), executable, kKillWait);
    }
    return signalled;
}

bool PL_Process_HasEnded(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}
