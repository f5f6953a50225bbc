#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

bool PL_Terminal_IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)); }

int PL_Terminal_Columns(std::FILE* stream) {
    winsize size{};
    if (!stream || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

PL_InputRead PL_Terminal_ReadByte(int fd, int waitMilliseconds, char& byte) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, waitMilliseconds);
    if (ready < 0) {
        return errno == EINTR ? PL_InputRead::NothingYet : PL_InputRead::Closed;
    }
    if (ready == 0) {
        return PL_InputRead::NothingYet;
    }
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) {
        return PL_InputRead::NothingYet;
    }
    return n == 1 ? PL_InputRead::Byte : PL_InputRead::Closed;
}

bool PL_Terminal_ReadSecret(const char* prompt, std::string& secret) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ICANON;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        [[maybe_unused]] const ssize_t shown = ::write(fd, prompt, std::char_traits<char>::length(prompt));
    }
    secret.clear();
    char c = 0;
    bool ended = false;
    while (isTerminal && ::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        secret += c;
    }
    if (isTerminal) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        [[maybe_unused]] const ssize_t newline = ::write(fd, "\n", 1);
    }
    ::close(fd);
    return ended;
}
