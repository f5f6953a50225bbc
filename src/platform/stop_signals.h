#pragma once
// Process signals for a front end without a window: the stop requests (SIGINT, SIGTERM) and a broken
// output pipe.

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

// A broken pipe on stdout must end the printing, not the process (and with it the patch): writes then
// fail with EPIPE. The signal is caught rather than ignored so that programs started from here get the
// default back at exec.
void PL_Signals_SurviveBrokenPipes();

// A helper process that its parent ends (by closing its input or killing it) ignores the interrupt a
// terminal sends to the whole process group.
void PL_Signals_IgnoreInterrupts();

// Blocks SIGINT and SIGTERM in the calling thread from now on (threads it starts inherit that). Called
// before a watcher is made, they stay blocked once the watcher has gone: a request that arrives while
// the process is ending (its run is over) is dropped with the process instead of killing it with
// another exit status. Programs started from here begin with nothing blocked (process.h).
void PL_Signals_HoldStopRequests();

// Waits for SIGINT or SIGTERM on its own thread (the signals are blocked in the creating thread and in
// every thread it starts afterwards) and calls onStop for each one that arrives.
class PL_StopSignalWatcher {
public:
    explicit PL_StopSignalWatcher(std::function<void()> onStop);
    ~PL_StopSignalWatcher();
    PL_StopSignalWatcher(const PL_StopSignalWatcher&) = delete;
    PL_StopSignalWatcher& operator=(const PL_StopSignalWatcher&) = delete;

    bool Signalled() const { return m_signalled; }

private:
    void Watch();

    std::function<void()> m_onStop;
    sigset_t m_signals{};
    sigset_t m_previous{};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_signalled{false};
    std::thread m_thread;
};

// SIGINT and SIGTERM for a program whose thread runs an event loop: nothing is blocked (so programs
// started from here get the signals as usual). The first signal makes ReadFd readable, for the loop to
// watch; a second one ends the process at once with laterExitCode, from the handler itself: whatever
// keeps the loop from acting on the first must not keep the process alive. One at a time; the previous
// handlers come back when it goes.
class PL_StopSignalPipe {
public:
    explicit PL_StopSignalPipe(int laterExitCode);
    ~PL_StopSignalPipe();
    PL_StopSignalPipe(const PL_StopSignalPipe&) = delete;
    PL_StopSignalPipe& operator=(const PL_StopSignalPipe&) = delete;

    // -1 when the pipe could not be made (the signals then keep their previous handling).
    int ReadFd() const { return m_read; }
    // Empties the pipe; whether a stop signal has come.
    bool Take();

private:
    int m_read = -1;
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};
