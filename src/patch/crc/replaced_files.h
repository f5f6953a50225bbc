#pragma once
// Closes the files that installs replaced, on a thread of its own. A replaced file's blocks are freed
// when its last descriptor closes, and on a file system that discards freed blocks at once that close
// waits for the disk: done on the thread that renames, it would hold up every install behind it.
//
// At most kMaxWaiting files wait at a time; beyond that a file is closed at once by the caller, so the
// program never runs short of descriptors.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/file_handle.h"

class PL_ReplacedFiles {
public:
    static constexpr std::size_t kMaxWaiting = 64;

    PL_ReplacedFiles() = default;
    // Finishes.
    ~PL_ReplacedFiles();
    PL_ReplacedFiles(const PL_ReplacedFiles&) = delete;
    PL_ReplacedFiles& operator=(const PL_ReplacedFiles&) = delete;

    // Takes a replaced file to be closed later (any thread).
    void Close(PL_FileHandle file);
    // Closes what waits and ends the thread; usable again afterwards.
    void Finish();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<PL_FileHandle> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};
