/*
 * Collects finished writers into a batch and, when a limit is reached, syncs the file system once
 * and then renames the whole batch into place. The thread whose Add fills the batch swaps it out
 * under m_lock and commits it under m_putting, so other threads can keep adding meanwhile. Sync
 * takes m_lock while its caller holds m_putting, so m_lock must be released before PutInPlace is
 * called.
 */
#include "publish/object_batch.h"

#include <cstring>

#include "platform/file_system.h"

PL_ObjectBatch::PL_ObjectBatch(std::string syncPath, std::size_t maxFiles, std::uint64_t maxBytes)
    : m_syncPath(std::move(syncPath)), m_maxFiles(maxFiles), m_maxBytes(maxBytes) {}

bool PL_ObjectBatch::Add(std::unique_ptr<PL_ReplacingWriter> writer, std::uint64_t bytes, std::string* error) {
    Writers full;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_filling.push_back(std::move(writer));
        m_fillingBytes += bytes;
        // Either limit closes the batch, and the writer that reaches it still belongs to it: with
        // the defaults, the 256th writer or the one that brings the sum to 64 MiB.
        if (m_filling.size() < m_maxFiles && m_fillingBytes < m_maxBytes) {
            return true;
        }
        full.swap(m_filling);
        m_fillingBytes = 0;
    }
    return PutInPlace(std::move(full), error);
}

bool PL_ObjectBatch::Finish(std::string* error) {
    Writers rest;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        rest.swap(m_filling);
        m_fillingBytes = 0;
    }
    if (!PutInPlace(std::move(rest), error)) {
        return false;
    }
    // PutInPlace has released this mutex, which is not recursive, so it is taken again here. The
    // sync runs even when no writer was left.
    std::lock_guard<std::mutex> putting(m_putting);
    return Sync(error);
}

bool PL_ObjectBatch::Sync(std::string* error) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_syncs;
    }
    if (!PL_FileSystem_SyncAll(m_syncPath)) {
        if (error) {
            *error = m_syncPath + ": the objects cannot be made durable (" + std::strerror(errno) + ")";
        }
        return false;
    }
    return true;
}

int PL_ObjectBatch::Syncs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_syncs;
}

bool PL_ObjectBatch::PutInPlace(Writers writers, std::string* error) {
    if (writers.empty()) {
        return true;
    }
    std::lock_guard<std::mutex> putting(m_putting);
    if (!Sync(error)) {
        return false;  // the writers abandon their temporary files as they go
    }
    for (auto& writer : writers) {
        if (!writer->Commit(PL_Durability::Deferred)) {
            if (error) {
                *error = writer->Target() + ": cannot be put in place (" + std::strerror(writer->LastError()) + ")";
            }
            return false;
        }
    }
    return true;
}
