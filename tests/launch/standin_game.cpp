// A stand-in for the game client, started by the launcher in the tests. In its working folder (the
// folder it lives in, where the launcher starts it) it writes:
//   argv.bin       its arguments after its own name, each ended by a NUL byte
//   clipboard.bin  with a display: what `xclip -selection clipboard -t QXNV_VOLUME1 -o` printed, and
//   clipboard.rc   xclip's exit code (absent when xclip could not be run)
// A file "clipboard-delay" holding a number of milliseconds makes it wait that long before reading the
// clipboard. Then, while a file named "hold" exists there, it keeps running (at most two minutes).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Whole or not at all, so that a test waiting for the file never reads half of it.
void writeFile(const char* name, const std::string& bytes) {
    const std::string part = std::string(name) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::rename(part.c_str(), name);
}

bool exists(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0;
}

void readClipboard() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "clipboard.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char xclip[] = "xclip", selection[] = "-selection", clipboard[] = "clipboard", target[] = "-t",
         format[] = "QXNV_VOLUME1", out[] = "-o";
    char* argv[] = {xclip, selection, clipboard, target, format, out, nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "xclip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;
    int status = 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writeFile("clipboard.rc", std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

}  // namespace

int main(int argc, char** argv) {
    std::string recorded;
    for (int i = 1; i < argc; ++i) {
        recorded += argv[i];
        recorded += '\0';
    }
    writeFile("argv.bin", recorded);
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        std::FILE* delay = std::fopen("clipboard-delay", "r");
        if (delay) {
            long milliseconds = 0;
            if (std::fscanf(delay, "%ld", &milliseconds) == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            }
            std::fclose(delay);
        }
        readClipboard();
    }
    const auto end = Clock::now() + std::chrono::minutes(2);
    while (exists("hold") && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
