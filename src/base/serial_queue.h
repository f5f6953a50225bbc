#pragma once
// One background thread that runs posted tasks one after the other, in the order they were posted: the
// one thread policy for the patcher's helpers (putting installs in place, closing replaced files,
// syncing the disk, downloading ahead). The thread starts with the first task and ends with Finish, so
// an idle queue costs nothing.
//
// Post, TryPost, WaitIdle and Finish may come from any thread; tasks must not call them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class PL_SerialQueue {
public:
    using Task = std::function<void()>;

    // At most maxWaiting tasks wait at a time (the running one not counted).
    explicit PL_SerialQueue(std::size_t maxWaiting = SIZE_MAX) : m_maxWaiting(maxWaiting) {}
    // Finishes.
    ~PL_SerialQueue();
    PL_SerialQueue(const PL_SerialQueue&) = delete;
    PL_SerialQueue& operator=(const PL_SerialQueue&) = delete;

    // Queues the task, waiting while the queue is full.
    void Post(Task task);
    // Queues the task unless the queue is full; false then, and the task is not kept.
    bool TryPost(Task task);
    // Returns once every task posted so far has run.
    void WaitIdle();
    // Runs what waits, then ends the thread; the queue can be used again afterwards.
    void Finish();

private:
    bool Queue(Task& task, bool wait);
    void Run();

    const std::size_t m_maxWaiting;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool m_running = false;  // a task is being run
    bool m_stopping = false;
    std::thread m_thread;
};
