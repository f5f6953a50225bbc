#include "patch/crc/durable_times.h"

#include <cerrno>
#include <memory>
#include <set>

#include "platform/file_system.h"

PL_DurableTimes::~PL_DurableTimes() { Finish(); }

void PL_DurableTimes::Add(const std::string& path, std::uint64_t lastWriteTime, std::uint64_t bytes) {
    m_collecting.emplace_back(path, lastWriteTime);
    m_collectingBytes += bytes;
    if (m_collectingBytes < m_batchBytes && m_collecting.size() < kMaxBatchFiles) return;
    // A sync still running keeps the batch growing rather than holding up the installs.
    if (m_syncing.exchange(true)) return;
    auto batch = std::make_shared<Batch>(std::move(m_collecting));
    m_collecting.clear();
    m_collectingBytes = 0;
    m_queue.Post([this, batch] {
        int error = 0;
        if (!SyncAndSetTimes(*batch, &error)) Failed(*batch, error);
        m_syncing.store(false);
    });
}

bool PL_DurableTimes::Finish() {
    m_queue.Finish();
    int error = 0;
    if (!m_collecting.empty() && !SyncAndSetTimes(m_collecting, &error)) Failed(m_collecting, error);
    m_collecting.clear();
    m_collectingBytes = 0;
    const int failed = m_failedSyncs.load();
    const bool allSynced = failed == m_failedSyncsAtFinish;
    m_failedSyncsAtFinish = failed;
    m_firstFailure = std::move(m_pendingFailure);
    m_pendingFailure = Failure{};
    return allSynced;
}

void PL_DurableTimes::Failed(const Batch& batch, int error) {
    if (m_failedSyncs.fetch_add(1) == m_failedSyncsAtFinish && !batch.empty()) {
        m_pendingFailure = Failure{batch.front().first, error};
    }
}

bool PL_DurableTimes::SyncAndSetTimes(const Batch& batch, int* error) {
    // Contents first, then the times that vouch for them. A game folder may hold a mount point, so every
    // file system the batch touched is synced. Each file was made in its folder and renamed within it, so
    // it lives on its folder's file system: one look per folder, not per file.
    std::set<std::string> folders;
    std::set<std::uint64_t> synced;
    for (const auto& [path, time] : batch) {
        const std::string folder = PL_FileSystem_FolderOf(path);
        if (!folders.insert(folder).second) continue;
        PL_FileStatus status;
        if (!PL_FileSystem_Status(folder, &status)) continue;  // gone since; nothing to vouch for
        // A folder that may be entered but not read cannot be opened; its file gives the file system too.
        if (synced.insert(status.device).second && !PL_FileSystem_SyncAll(folder) &&
            !(errno == EACCES && PL_FileSystem_SyncAll(path))) {
            *error = errno;
            return false;
        }
    }
    for (const auto& [path, time] : batch) PL_File_SetLastWriteTime(path, time);
    return true;
}
