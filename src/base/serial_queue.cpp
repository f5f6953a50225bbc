#include "base/serial_queue.h"

#include <utility>

PL_SerialQueue::~PL_SerialQueue() { Finish(); }

void PL_SerialQueue::Post(Task task) { Queue(task, true); }

bool PL_SerialQueue::TryPost(Task task) { return Queue(task, false); }

bool PL_SerialQueue::Queue(Task& task, bool wait) {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (wait) {
            m_changed.wait(hold, [&] { return m_tasks.size() < m_maxWaiting; });
        } else if (m_tasks.size() >= m_maxWaiting) {
            return false;
        }
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }
    m_changed.notify_all();
    return true;
}

void PL_SerialQueue::WaitIdle() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_tasks.empty() && !m_running; });
}

void PL_SerialQueue::Finish() {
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

void PL_SerialQueue::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        hold.unlock();
        m_changed.notify_all();  // room for a waiting Post
        task();
        task = nullptr;  // its captures go before the queue counts as idle
        hold.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
