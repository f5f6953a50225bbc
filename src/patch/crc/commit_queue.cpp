#include "patch/crc/commit_queue.h"

PL_CommitQueue::~PL_CommitQueue() { Finish(); }

void PL_CommitQueue::Post(Task task) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_firstError != 0) return;  // dropped: the task's captures release what they hold
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    m_changed.notify_all();
}

void PL_CommitQueue::WaitIdle() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_tasks.empty() && !m_running; });
}

int PL_CommitQueue::FirstError() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_firstError;
}

void PL_CommitQueue::Finish() {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_tasks.empty() && !m_running; });
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = false;
}

void PL_CommitQueue::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        hold.unlock();
        const int error = task();
        task = nullptr;
        hold.lock();
        m_running = false;
        if (error != 0 && m_firstError == 0) {
            m_firstError = error;
            // The rest is dropped; their captures go outside the lock.
            std::deque<Task> dropped;
            dropped.swap(m_tasks);
            hold.unlock();
            dropped.clear();
            hold.lock();
        }
        m_changed.notify_all();
    }
}
