#pragma once
// Closes the files that installs replaced, on a thread of its own (a serial work queue). A replaced
// file's blocks are freed when its last descriptor closes, and on a file system that discards freed
// blocks at once that close waits for the disk: done on the thread that renames, it would hold up every
// install behind it.
//
// At most kMaxWaiting files wait at a time; beyond that a file is closed at once by the caller, so the
// program never runs short of descriptors.

#include <cstddef>

#include "base/serial_queue.h"
#include "platform/file_handle.h"

class PL_ReplacedFiles {
public:
    static constexpr std::size_t kMaxWaiting = 64;

    PL_ReplacedFiles() : m_queue(kMaxWaiting) {}

    // Takes a replaced file to be closed later (any thread).
    void Close(PL_FileHandle file);
    // Closes what waits and ends the thread; usable again afterwards.
    void Finish() { m_queue.Finish(); }

private:
    PL_SerialQueue m_queue;
};
