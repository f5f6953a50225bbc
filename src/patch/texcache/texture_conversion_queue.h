#pragma once
// Texture conversions on every processor the process may use, each in a helper process (texture_worker.h),
// with the results handed back in the order the jobs came in, so what is built from them does not depend
// on timing.
//
// One thread per helper sends it a job at a time and waits for the answer within a time limit. A helper
// that dies, hangs past the limit or answers nonsense is killed and replaced for the next job. Only a
// verdict on the image leaves it refused: the decoder refuses it, or it ends (or garbles) a fresh helper
// a second time. Anything else (a helper that cannot start, runs out of memory, is killed from outside
// or passes its time limit) fails the job without a verdict, so a later build tries the texture again.
// Helpers start with their first job and end when the queue is destroyed. The queue's threads start with
// it: when only some can start (an address-space limit, a thread limit), those serve; when none can, the
// constructor throws std::system_error.
//
// Memory: a job is started only while the memory that the jobs in hand announce stays within a budget,
// in the order the jobs came in; a job larger than the budget runs alone. One helper per core would
// otherwise take the memory of as many of the largest textures at once.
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

inline constexpr std::uint64_t kPL_TextureDefaultMemoryBudget = 1024ull * 1024 * 1024;

struct PL_TextureWorkerCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// The patcher's own executable in its hidden helper mode: it is always there, wherever the program was
// copied to.
PL_TextureWorkerCommand PL_TextureWorker_OwnCommand();

struct PL_TextureWorkerSettings {
    PL_TextureWorkerCommand command = PL_TextureWorker_OwnCommand();
    // Helpers at once; 0 for one per processor the process may use (processor_count.h).
    int workers = 0;
    // The longest one conversion may take, from sending the job to the end of the answer.
    std::chrono::milliseconds timeLimit{120'000};
    // The memory the helpers' jobs may announce at once (PL_Texture_JobMemoryBytes): enough for one
    // 8192 x 8192 texture in 16-bit RGBA or two in 8-bit, whatever the number of cores.
    std::uint64_t memoryBudget = kPL_TextureDefaultMemoryBudget;
};

enum class PL_ConversionStatus {
    Converted,
    // The image is at fault: leaving it out is final.
    Refused,
    // Nothing is known about the image; it is worth another try.
    Failed,
};

struct PL_TextureConversion {
    PL_ConversionStatus status = PL_ConversionStatus::Failed;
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

    // memoryBytes: what converting the image takes at most (PL_Texture_JobMemoryBytes); 0 when unknown.
    void Submit(std::vector<std::uint8_t> jxr, int mipLevels, std::uint64_t memoryBytes = 0);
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
        std::uint64_t memoryBytes;
    };
    void Serve();
    bool CanStartNext() const;

    PL_TextureWorkerSettings m_settings;
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::condition_variable m_resultReady;
    std::deque<SJob> m_jobs;
    struct SResult {
        bool ready = false;
        PL_TextureConversion conversion;
        const char* lostFor = nullptr;  // why the job has no conversion, when its thread met an exception
    };
    std::map<std::size_t, SResult> m_results;  // every job not yet taken
    std::size_t m_submitted = 0;
    std::size_t m_taken = 0;
    std::uint64_t m_memoryInUse = 0;  // announced by the jobs the helpers hold
    int m_jobsRunning = 0;
    std::atomic<bool> m_closing{false};
    std::vector<std::thread> m_threads;
};
