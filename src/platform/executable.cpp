#include "platform/executable.h"

#include <unistd.h>

#include <climits>

std::string PL_Platform_ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<size_t>(n));
}
