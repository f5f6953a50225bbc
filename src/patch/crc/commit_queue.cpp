#include "patch/crc/commit_queue.h"

#include <utility>

void PL_CommitQueue::Post(Task task) {
    if (m_firstError.load() != 0) return;  // dropped: the task's captures release what they hold
    m_queue.Post([this, task = std::move(task)]() mutable {
        if (m_firstError.load() == 0) {
            const int error = task();
            if (error != 0) m_firstError.store(error);
        }
        task = nullptr;
    });
}
