#pragma once
// Makes the objects of a release durable a batch at a time. Each object is written to its temporary file
// without a sync of its own; once a batch is full, one sync of the file system puts all of it on disk and
// only then are its files renamed into place. An object under its final name is therefore always whole,
// even after a power loss, and a release of many small files costs one sync per batch rather than two per
// file. Finish puts the last batch in place and makes every rename durable, which the list needs before
// it may name the objects.
//
// Add and Finish may be called from any thread; a batch is put in place by the thread that filled it,
// one batch at a time, so the files held open wait for at most one sync per adding thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_replace.h"

class PL_ObjectBatch {
public:
    static constexpr std::size_t kDefaultFiles = 256;
    static constexpr std::uint64_t kDefaultBytes = 64ull << 20;

    // syncPath: a folder on the file system the objects are written to.
    explicit PL_ObjectBatch(std::string syncPath, std::size_t maxFiles = kDefaultFiles,
                            std::uint64_t maxBytes = kDefaultBytes);
    PL_ObjectBatch(const PL_ObjectBatch&) = delete;
    PL_ObjectBatch& operator=(const PL_ObjectBatch&) = delete;

    // Takes a writer whose temporary file is complete. False, with *error, when a batch this call
    // completed could not be put in place.
    bool Add(std::unique_ptr<PL_ReplacingWriter> writer, std::uint64_t bytes, std::string* error);
    // Puts the rest in place and syncs the file system once more, so that every rename made on it so far
    // (the objects linked rather than written too) is on disk. False, with *error, when anything failed.
    bool Finish(std::string* error);

    // Syncs of the file system so far.
    int Syncs() const;

private:
    using Writers = std::vector<std::unique_ptr<PL_ReplacingWriter>>;
    bool PutInPlace(Writers writers, std::string* error);
    // One sync of the file system; the caller holds m_putting.
    bool Sync(std::string* error);

    const std::string m_syncPath;
    const std::size_t m_maxFiles;
    const std::uint64_t m_maxBytes;
    mutable std::mutex m_lock;  // guards the filling batch and the counts
    Writers m_filling;
    std::uint64_t m_fillingBytes = 0;
    int m_syncs = 0;
    std::mutex m_putting;  // one batch is put in place at a time
};
