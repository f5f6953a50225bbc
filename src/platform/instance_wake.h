#pragma once
// A second start of the patcher brings the running one's window back instead of ending unseen: the
// running patcher listens on a local socket beside its instance lock, and a start that finds the lock
// held connects and says so. Both ends check that the other is the same user; anything else is ignored.

#include <functional>
#include <string>
#include <thread>

// The socket's path: the lock file's path with ".wake" in place of ".lock".
std::string PL_InstanceWake_Path();

// Listens while it exists; onWake runs on the listener's own thread for each wake-up.
class PL_InstanceWakeListener {
public:
    explicit PL_InstanceWakeListener(std::function<void()> onWake);
    ~PL_InstanceWakeListener();
    PL_InstanceWakeListener(const PL_InstanceWakeListener&) = delete;
    PL_InstanceWakeListener& operator=(const PL_InstanceWakeListener&) = delete;

    bool Listening() const { return m_socket >= 0; }

private:
    void Serve();

    std::function<void()> m_onWake;
    int m_socket = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
};

// Tells the running patcher to show its window; false when none listens.
bool PL_InstanceWake_Send();
