#include "platform/forked_call.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// The page through which the child hands back its result.
struct SharedResult {
    long value;
    int finished;
};

// Waits at most interval for the child to end; true once it has (its status in *status).
bool waitForChild(pid_t pid, int pidFd, std::chrono::milliseconds interval, int* status) {
    if (pidFd >= 0) {
        pollfd entry{pidFd, POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(interval.count()));
    } else {
        std::this_thread::sleep_for(interval);
    }
    pid_t done;
    while ((done = ::waitpid(pid, status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return done == pid;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

PL_ForkedCallEnd PL_Process_CallForked(const std::function<long()>& work, const std::function<bool()>& keepGoing,
                                       long* result, std::chrono::milliseconds pollInterval) {
    void* page = ::mmap(nullptr, sizeof(SharedResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return PL_ForkedCallEnd::Failed;
    }
    auto* shared = static_cast<SharedResult*>(page);
    shared->finished = 0;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A helper and nothing more: it ends with the calling thread however that ends (a kill), rather
        // than run on holding every descriptor of the caller, the one-patcher lock among them.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        shared->value = work();
        shared->finished = 1;
        ::_exit(0);
    }
    if (pid < 0) {
        ::munmap(page, sizeof(SharedResult));
        return PL_ForkedCallEnd::Failed;
    }
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    PL_ForkedCallEnd end = PL_ForkedCallEnd::Failed;
    int status = 0;
    for (;;) {
        if (!keepGoing()) {
            ::kill(pid, SIGKILL);
            reap(pid);
            end = PL_ForkedCallEnd::Stopped;
            break;
        }
        if (waitForChild(pid, pidFd, pollInterval, &status)) {
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0 && shared->finished;
            if (clean) *result = shared->value;
            end = clean ? PL_ForkedCallEnd::Done : PL_ForkedCallEnd::Failed;
            break;
        }
    }
    if (pidFd >= 0) ::close(pidFd);
    ::munmap(page, sizeof(SharedResult));
    return end;
}
