/*
 * Starts X helper programs as child processes on a given display. The tray host keeps its child
 * until the destructor ends it, while PL_TestXdotool waits for its child and returns the result;
 * both fork through spawnOn.
 */
#include "support/test_tray_host.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {

pid_t spawnOn(const std::string& display, std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into args, which must stay unchanged until exec; execvp needs the closing
    // null.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The kernel ends the child should the test die first.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv("DISPLAY", display.c_str(), 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool trayOwned(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    // The selection is named per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    const bool owned = XGetSelectionOwner(x, selection) != None;
    XCloseDisplay(x);
    return owned;
}

}  // namespace

PL_TestTrayHost::PL_TestTrayHost(const std::string& display) {
    m_pid = spawnOn(display, {"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
                              "--height", "32", "--SetDockType", "false", "--transparent", "false"});
    if (m_pid < 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A started process is not yet a usable tray, so wait for the selection. After ten seconds
    // m_running stays false, but m_pid is kept for the destructor to end.
    while (std::chrono::steady_clock::now() < end) {
        if (trayOwned(display)) {
            m_running = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PL_TestTrayHost::~PL_TestTrayHost() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int PL_TestXdotool(const std::string& display, const std::string& arguments) {
    std::vector<std::string> args{"xdotool"};
    std::istringstream words(arguments);
    // Splits at white space with no quoting: "mousemove 11 16" becomes three arguments, and an
    // argument cannot contain a space.
    for (std::string word; words >> word;) args.push_back(word);
    const pid_t pid = spawnOn(display, args);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // An exit code of 127 can also come from spawnOn when exec fails; death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
