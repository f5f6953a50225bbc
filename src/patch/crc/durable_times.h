#pragma once
// The listed last-write time tells a later check that a file is whole without reading it, so an
// installed file gets it only once its contents are on disk. Installs are renamed into place without a
// sync of their own; this collects them and, every batch of bytes (or of files, so a list of many empty
// files does not gather all its paths), syncs the file system behind the worker (a serial work queue)
// and then sets the times of the files installed before that sync began. The disk thus writes
// while the patcher goes on downloading and unpacking, and the sync at the end has only the last batch
// left to wait for.
//
// When a sync fails the times of its batch stay unset: the next start then compares those files by
// CRC instead of trusting contents that may not have reached the disk. The run that installed them
// cannot tell that they are whole either, so Finish says so and names one of them.
//
// Add and Finish never run at the same time (the commit queue adds; the worker finishes once the queue
// has finished).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/serial_queue.h"

class PL_DurableTimes {
public:
    static constexpr std::uint64_t kDefaultBatchBytes = 64ull << 20;
    static constexpr std::size_t kMaxBatchFiles = 4096;
    explicit PL_DurableTimes(std::uint64_t batchBytes = kDefaultBatchBytes) : m_batchBytes(batchBytes) {}
    // Finishes.
    ~PL_DurableTimes();
    PL_DurableTimes(const PL_DurableTimes&) = delete;
    PL_DurableTimes& operator=(const PL_DurableTimes&) = delete;

    // A file renamed into place whose contents are not yet known to be on disk.
    void Add(const std::string& path, std::uint64_t lastWriteTime, std::uint64_t bytes);
    // Syncs what is left and sets its times; returns once every batch is done. False when a sync failed
    // since the last Finish; FirstFailure then tells which.
    bool Finish();

    // A file of the first batch whose sync failed since the last Finish, and the sync's errno.
    struct Failure {
        std::string path;
        int error = 0;
    };
    const Failure& FirstFailure() const { return m_firstFailure; }

    // Batches whose sync failed so far.
    int FailedSyncs() const { return m_failedSyncs.load(); }

private:
    using Batch = std::vector<std::pair<std::string, std::uint64_t>>;
    // Syncs the file system that holds the batch's files, then sets their times; *error is the errno
    // of a failed sync.
    static bool SyncAndSetTimes(const Batch& batch, int* error);
    // Counts a failed sync of batch, remembering the first since the last Finish.
    void Failed(const Batch& batch, int error);

    const std::uint64_t m_batchBytes;
    Batch m_collecting;  // the worker's
    std::uint64_t m_collectingBytes = 0;
    std::atomic<bool> m_syncing{false};  // a batch is with the queue
    std::atomic<int> m_failedSyncs{0};
    int m_failedSyncsAtFinish = 0;
    // Written by the queue's task or by Finish, read by the worker once Finish returned.
    Failure m_firstFailure;
    Failure m_pendingFailure;
    PL_SerialQueue m_queue;  // last: its thread ends before the members its tasks use
};
