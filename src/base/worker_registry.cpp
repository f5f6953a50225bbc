#include "base/worker_registry.h"

#include <algorithm>

void PL_WorkerRegistry::AddThread(PL_StoppableWorker* worker) {
    std::lock_guard<std::mutex> guard(m_threadsLock);
    m_threads.push_back(worker);
}

void PL_WorkerRegistry::RemoveThread(PL_StoppableWorker* worker) {
    bool nowEmpty = false;
    {
        std::lock_guard<std::mutex> guard(m_threadsLock);
        const auto it = std::find(m_threads.begin(), m_threads.end(), worker);
        if (it == m_threads.end()) {
            return;
        }
        m_threads.erase(it);
        nowEmpty = m_threads.empty();
    }
    if (nowEmpty) {
        std::lock_guard<std::mutex> guard(m_doneLock);
        ++m_allThreadsDone;
        m_doneSignal.notify_all();
    }
}

void PL_WorkerRegistry::RequestStopAllThreads() {
    // Under the lock: a worker that leaves meanwhile must neither shift another one out of the walk
    // nor be destroyed while it is being asked. Asking only sets a flag, so holding the lock is cheap.
    std::lock_guard<std::mutex> guard(m_threadsLock);
    for (PL_StoppableWorker* worker : m_threads) {
        worker->RequestStop();
    }
}

bool PL_WorkerRegistry::WaitAllThreadsDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_doneLock);
    if (!m_doneSignal.wait_for(lock, timeout, [this] { return m_allThreadsDone > 0; })) {
        return false;
    }
    --m_allThreadsDone;
    return true;
}

std::vector<PL_StoppableWorker*> PL_WorkerRegistry::AbandonRemaining() {
    std::lock_guard<std::mutex> guard(m_threadsLock);
    std::vector<PL_StoppableWorker*> remaining(m_threads.rbegin(), m_threads.rend());
    m_threads.clear();
    return remaining;
}

size_t PL_WorkerRegistry::Count() const {
    std::lock_guard<std::mutex> guard(m_threadsLock);
    return m_threads.size();
}

bool PL_WorkerRegistry::StopAll(std::chrono::milliseconds timeout) {
    if (Count() == 0) {
        return true;
    }
    RequestStopAllThreads();
    WaitAllThreadsDone(timeout);
    return AbandonRemaining().empty();
}
