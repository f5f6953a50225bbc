#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

void PL_Signals_SurviveBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void PL_Signals_IgnoreInterrupts() { ::signal(SIGINT, SIG_IGN); }

void PL_Signals_HoldStopRequests() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

PL_StopSignalWatcher::PL_StopSignalWatcher(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_thread = std::thread([this] { Watch(); });
}

PL_StopSignalWatcher::~PL_StopSignalWatcher() {
    m_done = true;
    // Wakes the watcher now rather than at the end of its slice, so a finished run exits at once. The
    // signal is aimed at the watcher's own thread, which takes it as the end since m_done is set.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void PL_StopSignalWatcher::Watch() {
    const timespec slice{0, 100 * 1000 * 1000};
    while (!m_done) {
        if (sigtimedwait(&m_signals, nullptr, &slice) > 0 && !m_done) {
            m_signalled = true;
            m_onStop();
        }
    }
}

namespace {

// The handler's whole state: what it touches must be safe inside a signal handler.
std::atomic<int> g_stopSignals{0};
int g_stopWrite = -1;
int g_laterExitCode = 0;

void onStopSignal(int) {
    const int saved = errno;
    if (g_stopSignals.fetch_add(1) > 0) {
        static const char line[] = "A second stop signal: the program ends at once\n";
        [[maybe_unused]] const ssize_t written = ::write(2, line, sizeof line - 1);
        ::_exit(g_laterExitCode);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopWrite, &byte, 1);
    errno = saved;
}

}  // namespace

PL_StopSignalPipe::PL_StopSignalPipe(int laterExitCode) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_read = ends[0];
    g_stopWrite = ends[1];
    g_laterExitCode = laterExitCode;
    g_stopSignals = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_previousInt);
    sigaction(SIGTERM, &action, &m_previousTerm);
}

PL_StopSignalPipe::~PL_StopSignalPipe() {
    if (m_read < 0) return;
    sigaction(SIGINT, &m_previousInt, nullptr);
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::close(m_read);
    ::close(g_stopWrite);
    g_stopWrite = -1;
}

bool PL_StopSignalPipe::Take() {
    char bytes[16];
    while (m_read >= 0 && ::read(m_read, bytes, sizeof bytes) > 0) {
    }
    return g_stopSignals > 0;
}
