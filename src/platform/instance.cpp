#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int g_lockFd = -1;

int openLockFile() { return ::open(PL_Instance_LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

}  // namespace

std::string PL_Instance_LockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/" + kPL_InstanceName + ".lock";
}

bool PL_Instance_Acquire() {
    if (g_lockFd >= 0) {
        return true;
    }
    const int fd = openLockFile();
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    g_lockFd = fd;
    return true;
}

void PL_Instance_Release() {
    if (g_lockFd < 0) {
        return;
    }
    ::flock(g_lockFd, LOCK_UN);
    ::close(g_lockFd);
    g_lockFd = -1;
    // Wait until whoever else held the name lets it go, so that a successor can take it at once.
    for (;;) {
        const int probe = openLockFile();
        if (probe < 0) {
            return;
        }
        const bool free = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
        ::close(probe);
        if (free) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
