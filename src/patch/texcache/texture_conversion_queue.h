#pragma once
// Texture conversions on every core, each in a helper process (texture_worker.h), with the results
// handed back in the order the jobs came in, so what is built from them does not depend on timing.
//
// One thread per helper sends it a job at a time and waits for the answer within a time limit. A helper
// that dies, hangs past the limit or answers nonsense is killed and replaced for the next job; its job
// fails with the reason. Helpers start with their first job and end when the queue is destroyed.
//
// Threads: Submit, TakeNext and Cancel belong to one thread (the builder's); the helper threads are
// the queue's own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PL_TextureWorkerCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// The patcher's own executable in its hidden helper mode: it is always there, wherever the program was
// copied to.
PL_TextureWorkerCommand PL_TextureWorker_OwnCommand();

struct PL_TextureWorkerSettings {
    PL_TextureWorkerCommand command = PL_TextureWorker_OwnCommand();
    // Helpers at once; 0 for one per processor.
    int workers = 0;
    // The longest one conversion may take, from sending the job to the end of the answer.
    std::chrono::milliseconds timeLimit{120'000};
};

struct PL_TextureConversion {
    bool converted = false;
    // The DDS image as a compressed object, as the helper sent it (texture_worker.h).
    std::vector<std::uint8_t> object;
    std::string error;  // why it was not converted
};

class PL_TextureConversionQueue {
public:
    explicit PL_TextureConversionQueue(const PL_TextureWorkerSettings& settings);
    // Abandons what is still queued and ends every helper.
    ~PL_TextureConversionQueue();
    PL_TextureConversionQueue(const PL_TextureConversionQueue&) = delete;
    PL_TextureConversionQueue& operator=(const PL_TextureConversionQueue&) = delete;

    int WorkerCount() const { return static_cast<int>(m_threads.size()); }

    void Submit(std::vector<std::uint8_t> jxr, int mipLevels);
    // Jobs submitted whose result was not yet taken.
    std::size_t Outstanding() const { return m_submitted - m_taken; }

    // Waits for the result of the oldest job not yet taken. Returns false when none is outstanding, or
    // when keepRunning (asked every 50 ms while waiting) turns false.
    bool TakeNext(PL_TextureConversion& result, const std::function<bool()>& keepRunning);

private:
    struct SJob {
        std::size_t index;
        std::vector<std::uint8_t> jxr;
        int mipLevels;
    };
    void Serve();

    PL_TextureWorkerSettings m_settings;
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::condition_variable m_resultReady;
    std::deque<SJob> m_jobs;
    std::map<std::size_t, PL_TextureConversion> m_results;
    std::size_t m_submitted = 0;
    std::size_t m_taken = 0;
    std::atomic<bool> m_closing{false};
    std::vector<std::thread> m_threads;
};
