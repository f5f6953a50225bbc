/*
 * Passes the notice answer between threads; both flags change under one lock, so a successful Wait
 * is followed by the matching Accepted.
 */
#include "patch/patch_host.h"

void PL_NoticeAnswer::Answer(bool accepted) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accepted = accepted;
        m_answered = true;
    }
    m_signal.notify_all();
}

bool PL_NoticeAnswer::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    // An answer given before the wait begins returns true at once.
    return m_signal.wait_for(lock, timeout, [this] { return m_answered; });
}

bool PL_NoticeAnswer::Accepted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
}
