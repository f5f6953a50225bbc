#pragma once
// The registry of running patch workers and the shutdown protocol: ask every worker to stop, wait
// until the last one has left the registry, and give up on those that do not leave in time.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// A worker that can be asked to stop (the patch worker sets its stop flag).
class PL_StoppableWorker {
public:
    virtual void RequestStop() = 0;
    virtual ~PL_StoppableWorker() = default;
};

class PL_WorkerRegistry {
public:
    static constexpr std::chrono::milliseconds kStopWait{10000};

    void AddThread(PL_StoppableWorker* worker);
    // Called by a worker when its thread function has ended; the last one to leave signals "all done".
    void RemoveThread(PL_StoppableWorker* worker);
    // Asks every registered worker to stop; RequestStop must not call back into the registry.
    void RequestStopAllThreads();
    // Waits for the "all done" signal; false when the time ran out.
    bool WaitAllThreadsDone(std::chrono::milliseconds timeout);
    // Removes and returns the workers still registered, last registered first.
    std::vector<PL_StoppableWorker*> AbandonRemaining();
    size_t Count() const;

    // The whole protocol; false when workers had to be abandoned (the caller then ends the process,
    // since a thread cannot be killed safely).
    bool StopAll(std::chrono::milliseconds timeout = kStopWait);

private:
    mutable std::mutex m_threadsLock;
    std::vector<PL_StoppableWorker*> m_threads;
    std::mutex m_doneLock;
    std::condition_variable m_doneSignal;
    unsigned m_allThreadsDone = 0;  // semaphore count, posted when the registry empties
};
