// The child of a forked call is the caller's helper and nothing more: it must not outlive a caller that
// is killed, since it holds every descriptor of the caller (the one-patcher lock among them) for as
// long as it runs.

#include "platform/forked_call.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Whether pid (a child of this process) ended within the wait; reaps it when it did.
bool endsWithin(pid_t pid, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(ForkedCall, TheChildEndsWithACallerThatIsKilled) {
    // Orphans come back to this process, so the test can see the child end and reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto* childPid = static_cast<std::atomic<pid_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<pid_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(childPid, MAP_FAILED);
    childPid->store(0);

    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        long result = 0;
        // Work that runs until it is ended: an unpack of a very large file, say.
        PL_Process_CallForked(
            [childPid]() -> long {
                childPid->store(static_cast<pid_t>(::syscall(SYS_getpid)));
                for (volatile bool spin = true; spin;) {
                }
                return 0;
            },
            [] { return true; }, &result);
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (childPid->load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const pid_t child = childPid->load();
    ASSERT_NE(child, 0);
    ASSERT_EQ(::kill(caller, SIGKILL), 0);
    ASSERT_TRUE(endsWithin(caller, std::chrono::seconds(5)));

    const bool ended = endsWithin(child, std::chrono::seconds(2));
    EXPECT_TRUE(ended) << "the child ran on after its caller was killed";
    if (!ended) {
        ::kill(child, SIGKILL);
        endsWithin(child, std::chrono::seconds(5));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::munmap(childPid, sizeof(std::atomic<pid_t>));
}
