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
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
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

// The executable file name of a running process, or "" when it cannot be read.
std::string processExecutableName(const char* pidText) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%s/exe", pidText);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    std::string_view exe(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";  // replaced or removed since it started
    if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted) {
        exe.remove_suffix(kDeleted.size());
    }
    return std::string(PL_Path_FileName(exe));
}

}  // namespace

int PL_Process_KillByNameCode(const std::string& path) {
    const std::string name(PL_Utf8_Prefix(PL_Path_FileName(path), 511));
    if (name.empty() || name.size() > 259) {
        return kPL_KillBadName;
    }
    const std::string wanted = PL_Str_ToUpperAscii(name);
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return kPL_KillListFailed;
    }
    const pid_t self = ::getpid();
    int result = kPL_KillNoMatch;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || id <= 0 || id == self) {
            continue;
        }
        if (PL_Str_ToUpperAscii(processExecutableName(entry->d_name)) != wanted) {
            continue;
        }
        if (::kill(static_cast<pid_t>(id), SIGKILL) != 0) {
            if (errno == ESRCH) continue;  // ended on its own meanwhile
            result = errno == EPERM ? kPL_KillRefused : kPL_KillFailed;
            break;
        }
        result = kPL_KillDone;
    }
    ::closedir(proc);
    return result;
}

bool PL_Process_KillByName(const std::string& path) { return PL_Process_KillByNameCode(path) == kPL_KillDone; }

bool PL_Process_HasEnded(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}
