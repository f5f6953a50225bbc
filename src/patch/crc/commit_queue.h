#pragma once
// Puts finished installs in place on a thread of its own, one after the other in the order they were
// posted, so the worker can unpack the next file while the file system renames the last one (a rename
// over an existing file also starts its write-back, which costs the renaming thread more than the
// unpacking of a small file).
//
// After a task fails, the tasks posted after it are dropped without running: what they hold (a
// temporary file's writer) is released, which removes their temporary files. The first failure is kept
// for the worker to report.
//
// Post, WaitIdle, FirstError and Finish come from one thread (the worker).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class PL_CommitQueue {
public:
    // Returns 0 when done, else the errno of what failed.
    using Task = std::function<int()>;

    PL_CommitQueue() = default;
    // Finishes.
    ~PL_CommitQueue();
    PL_CommitQueue(const PL_CommitQueue&) = delete;
    PL_CommitQueue& operator=(const PL_CommitQueue&) = delete;

    void Post(Task task);
    // Returns once every task posted so far ran or was dropped.
    void WaitIdle();
    // The errno of the first task that failed; 0 while none did.
    int FirstError() const;
    // Waits for the tasks and ends the thread; the queue can be used again afterwards.
    void Finish();

private:
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool m_running = false;  // a task is being run
    bool m_stopping = false;
    int m_firstError = 0;
    std::thread m_thread;
};
