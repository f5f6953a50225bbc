#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool PL_Terminal_IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)); }

int PL_Terminal_Columns(std::FILE* stream) {
    winsize size{};
    if (!stream || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}
