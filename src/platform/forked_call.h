#pragma once
// Runs one long piece of pure computation in a child process, so that a stop request can end it at once.
// Some library calls cannot be interrupted (one LZO block of a large file unpacks in a single call that
// may take seconds); run here, the call ends the moment the caller stops asking it to go on.
//
// The child sees the caller's memory as it was at the call (copy on write) and shares every shared
// mapping, so the work leaves its output in a shared mapping of a file and returns one number. Another
// thread may have held a lock at the fork, so the work must not allocate, lock or call into the C
// library's I/O: plain computation on memory the caller set up. The child ends with the calling thread:
// a caller killed mid-call leaves nothing running.

#include <chrono>
#include <functional>

enum class PL_ForkedCallEnd {
    Done,     // the work ran to its end; *result holds what it returned
    Stopped,  // keepGoing said false; the child was ended
    Failed,   // no child could be started, or it died (a signal, say)
};

// keepGoing is asked as soon as the child runs and then about every pollInterval until it ends.
PL_ForkedCallEnd PL_Process_CallForked(const std::function<long()>& work, const std::function<bool()>& keepGoing,
                                       long* result,
                                       std::chrono::milliseconds pollInterval = std::chrono::milliseconds(10));
