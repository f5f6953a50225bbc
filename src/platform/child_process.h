#pragma once
// A helper program that runs beside this one and talks through its standard input and output: the
// parent writes requests and reads answers with a deadline, and can kill the helper at any time.
//
// The channel is a local stream socket pair rather than two pipes, so that a write to a helper that died
// fails with an error instead of raising SIGPIPE in the parent. Both ends are close-on-exec on the
// parent's side, so a helper started later never holds another helper's channel open (each helper sees
// the end of its input as soon as its own parent closes it).
//
// Threads: one object is used by one thread at a time.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

enum class PL_ChannelResult {
    Done,
    // The other side closed the channel or died.
    Closed,
    TimedOut,
    // The caller's abandon flag turned true while waiting.
    Abandoned,
    Failed,
};

class PL_ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    PL_ChildProcess() = default;
    // Kills a helper that still runs and reaps it.
    ~PL_ChildProcess();
    PL_ChildProcess(const PL_ChildProcess&) = delete;
    PL_ChildProcess& operator=(const PL_ChildProcess&) = delete;

    // Starts path with the arguments (argv[1] on, passed as given, no shell), its standard input and
    // output joined to this object's channel, its standard error inherited. Returns 0 or the errno of
    // the failure. A helper that is still running is killed first.
    int Start(const std::string& path, const std::vector<std::string>& arguments);

    // Writes all bytes, or reads exactly length bytes, unless the deadline passes first or the abandon
    // flag (when given; looked at every 50 ms while waiting) turns true.
    PL_ChannelResult WriteAll(const void* data, std::size_t length, Clock::time_point deadline,
                              const std::atomic<bool>* abandon = nullptr);
    PL_ChannelResult ReadExact(void* data, std::size_t length, Clock::time_point deadline,
                               const std::atomic<bool>* abandon = nullptr);

    // SIGKILL, then waits for the helper to end. Safe when none runs. Returns the signal that ended the
    // helper (SIGKILL when this call did, or someone else, such as the kernel when memory ran out), or 0
    // when it exited by itself or none ran.
    int Kill();
    // Closes the channel (the helper sees the end of its input) and waits at most the given time for it
    // to end by itself; kills it when it does not.
    void Finish(std::chrono::milliseconds grace);

    bool IsStarted() const { return m_pid > 0; }

private:
    void CloseChannel();
    bool WaitForExit(std::chrono::milliseconds limit);

    pid_t m_pid = -1;
    int m_channel = -1;
};

// The helper's side of the channel: its standard input and output, read and written whole.
// Claim takes the channel over once at the start: from then on the channel is reached only through these
// calls, and anything else the process writes to its standard output (a library's stray message) goes
// to standard error instead of into the answers.
// ReadExact reports Closed when the input ends before the first byte, Failed when it ends midway.
bool PL_StandardChannel_Claim();
PL_ChannelResult PL_StandardChannel_ReadExact(void* data, std::size_t length);
PL_ChannelResult PL_StandardChannel_WriteAll(const void* data, std::size_t length);
