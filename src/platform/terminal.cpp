#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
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
