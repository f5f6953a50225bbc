#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int g_lockFd = -1;

// In a shared /tmp another user can plant a link under the lock's name; it is never followed.
int openLockFile() { return ::open(PL_Instance_LockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }

PL_InstanceResult failed(PL_MessageList* list, const char* what, int error) {
    if (list) {
        list->AddFormat(kPL_MessageError, "Cannot %s the instance lock file %s: %s", what, PL_Instance_LockPath(),
                        std::strerror(error));
    }
    return PL_InstanceResult::Failed;
}

}  // namespace

std::string PL_Instance_LockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return std::string(runtime) + "/" + kPL_InstanceName + ".lock";
    }
    return std::string("/tmp/") + kPL_InstanceName + "-" + std::to_string(::getuid()) + ".lock";
}

PL_InstanceResult PL_Instance_Acquire(PL_MessageList* list) {
    if (g_lockFd >= 0) {
        return PL_InstanceResult::Acquired;
    }
    const int fd = openLockFile();
    if (fd < 0) {
        return failed(list, "open", errno);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? PL_InstanceResult::HeldElsewhere : failed(list, "lock", error);
    }
    g_lockFd = fd;
    return PL_InstanceResult::Acquired;
}

bool PL_Instance_IsHeld() { return g_lockFd >= 0; }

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
