#include "patch/crc/durable_times.h"

#include <set>

#include "platform/file_system.h"

PL_DurableTimes::~PL_DurableTimes() { Finish(); }

void PL_DurableTimes::Add(const std::string& path, std::uint64_t lastWriteTime, std::uint64_t bytes) {
    m_collecting.emplace_back(path, lastWriteTime);
    m_collectingBytes += bytes;
    if (m_collectingBytes < m_batchBytes) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A sync still running keeps the batch growing rather than holding up the installs.
        if (m_busy || !m_handedOver.empty()) return;
        m_handedOver = std::move(m_collecting);
        m_busy = true;
        if (!m_thread.joinable()) m_thread = std::thread([this] { Background(); });
    }
    m_collecting.clear();
    m_collectingBytes = 0;
    m_changed.notify_all();
}

bool PL_DurableTimes::Finish() {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_stopping = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return !m_busy; });
    }
    if (m_thread.joinable()) m_thread.join();
    const bool lastSynced = m_collecting.empty() || SyncAndSetTimes(m_collecting);
    m_collecting.clear();
    m_collectingBytes = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!lastSynced) ++m_failedSyncs;
    m_stopping = false;
    const bool allSynced = m_failedSyncs == m_failedSyncsAtFinish;
    m_failedSyncsAtFinish = m_failedSyncs;
    return allSynced;
}

int PL_DurableTimes::FailedSyncs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failedSyncs;
}

bool PL_DurableTimes::SyncAndSetTimes(const Batch& batch) {
    // Contents first, then the times that vouch for them. A game folder may hold a mount point, so every
    // file system the batch touched is synced.
    std::set<std::uint64_t> synced;
    for (const auto& [path, time] : batch) {
        PL_FileStatus status;
        if (!PL_FileSystem_Status(path, &status)) continue;  // gone since; nothing to vouch for
        if (synced.insert(status.device).second && !PL_FileSystem_SyncAll(path)) return false;
    }
    for (const auto& [path, time] : batch) PL_File_SetLastWriteTime(path, time);
    return true;
}

void PL_DurableTimes::Background() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || !m_handedOver.empty(); });
        if (m_handedOver.empty()) {
            m_busy = false;
            m_changed.notify_all();
            return;
        }
        Batch batch = std::move(m_handedOver);
        m_handedOver.clear();
        hold.unlock();
        const bool synced = SyncAndSetTimes(batch);
        hold.lock();
        if (!synced) ++m_failedSyncs;
        m_busy = false;
        m_changed.notify_all();
    }
}
