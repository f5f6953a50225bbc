#include "platform/stop_signals.h"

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
