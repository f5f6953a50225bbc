#pragma once
// Puts finished installs in place behind the worker, one after the other in the order they were
// posted (a serial work queue), so the worker can unpack the next file while the file system renames the
// last one (a rename over an existing file also starts its write-back, which costs the renaming thread
// more than the unpacking of a small file).
//
// After a task fails, the tasks posted after it are dropped without running: what they hold (a
// temporary file's writer) is released, which removes their temporary files. The first failure is kept
// for the worker to report. At most kMaxWaiting tasks wait, so the temporary files held open behind the
// worker stay few.
//
// Post, WaitIdle, FirstError and Finish come from one thread (the worker).

#include <atomic>
#include <cstddef>
#include <functional>

#include "base/serial_queue.h"

class PL_CommitQueue {
public:
    // Returns 0 when done, else the errno of what failed.
    using Task = std::function<int()>;
    static constexpr std::size_t kMaxWaiting = 32;

    PL_CommitQueue() : m_queue(kMaxWaiting) {}

    void Post(Task task);
    // Returns once every task posted so far ran or was dropped.
    void WaitIdle() { m_queue.WaitIdle(); }
    // The errno of the first task that failed; 0 while none did.
    int FirstError() const { return m_firstError.load(); }
    // Waits for the tasks and ends the thread; the queue can be used again afterwards.
    void Finish() { m_queue.Finish(); }

private:
    std::atomic<int> m_firstError{0};
    PL_SerialQueue m_queue;  // last: its thread ends before the members its tasks use
};
