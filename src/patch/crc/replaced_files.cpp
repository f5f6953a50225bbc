#include "patch/crc/replaced_files.h"

#include <utility>

PL_ReplacedFiles::~PL_ReplacedFiles() { Finish(); }

void PL_ReplacedFiles::Close(PL_FileHandle file) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_waiting.size() < kMaxWaiting) {
            m_waiting.push_back(std::move(file));
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
        }
    }
    // Either handed on, or closed here when too many wait.
    file.Close();
    m_changed.notify_all();
}

void PL_ReplacedFiles::Finish() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = false;
}

void PL_ReplacedFiles::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || !m_waiting.empty(); });
        if (m_waiting.empty()) return;
        PL_FileHandle file = std::move(m_waiting.front());
        m_waiting.pop_front();
        hold.unlock();
        file.Close();
        hold.lock();
    }
}
