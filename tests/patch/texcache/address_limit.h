#pragma once
// Runs a piece of a test in a child process whose address space may grow only a little past what this
// process holds now, as under "ulimit -v": threads then fail to get their stacks. The child's exit status
// is the result (a signal's number plus 128 when it died), so a crash such as std::terminate shows.
// The C library keeps the stacks of ended threads for new ones; the child's threads get stacks larger
// than any kept, so each needs new address space, PL_Test_ThreadStackBytes() of it.

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

#include "support/process_status.h"

// Sanitizers reserve their shadow memory and give threads more than a stack, so the limit means another
// thing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kPL_Test_AddressLimitsHold = false;
#else
inline constexpr bool kPL_Test_AddressLimitsHold = true;
#endif

// The stack of a thread the child starts.
inline std::size_t PL_Test_ThreadStackBytes() { return 24u << 20; }

inline int PL_Test_RunUnderAddressLimit(std::size_t extraBytes, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0 ||
            ::pthread_attr_setstacksize(&attributes, PL_Test_ThreadStackBytes()) != 0 ||
            ::pthread_setattr_default_np(&attributes) != 0) {
            ::_exit(98);
        }
        const rlim_t bytes = static_cast<rlim_t>(PL_Test_StatusKiB("VmSize")) * 1024 + extraBytes;
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
