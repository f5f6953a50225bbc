#include "support/test_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

PL_TestXvfb::PL_TestXvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string fdText = std::to_string(fds[1]);
    // -noreset: by default the server resets whenever its last client disconnects, and a client that
    // connects during the reset is refused (a helper polling the display would race the program it waits for).
    std::vector<std::string> args{"Xvfb",        "-displayfd", fdText, "-screen", "0",
                                  "1024x768x24", "-nolisten",  "tcp",  "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Forked rather than spawned so the kernel ends Xvfb should the test process die first (a crash
    // in a window test would otherwise leave it running).
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        m_pid = -1;
        ::close(fds[0]);
        return;
    }
    // Xvfb writes the display number and a line end once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
}

PL_TestXvfb::~PL_TestXvfb() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}
