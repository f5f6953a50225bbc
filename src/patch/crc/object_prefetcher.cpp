#include "patch/crc/object_prefetcher.h"

#include "net/object_download.h"
#include "net/object_file_download.h"

namespace {
constexpr int kUnfinished = -2;
}  // namespace

struct PL_ObjectPrefetcher::Job {
    int result = kUnfinished;  // guarded by m_lock
    int attempts = 0;          // guarded by m_lock
    PL_MessageList messages;   // the download thread's until the job finished, then the worker's
    std::vector<std::uint8_t> object;  // likewise, for an in-memory job
    std::atomic<std::uint64_t> position{0};
};

namespace {

// The download's view of one job: progress into atomics the worker reads, stop from the flag.
class JobHooks : public PL_DownloadHooks {
public:
    JobHooks(const std::atomic<bool>& cancelled, std::atomic<std::uint64_t>& position,
             std::atomic<std::uint64_t>& received)
        : m_cancelled(cancelled), m_position(position), m_received(received), m_receivedAtStart(received.load()) {}

    bool ShouldContinue() override { return !m_cancelled.load(std::memory_order_relaxed); }
    void OnProgress(std::uint64_t position, std::uint64_t) override {
        m_position.store(position, std::memory_order_relaxed);
        m_received.store(m_receivedAtStart + m_overall, std::memory_order_relaxed);
    }
    std::uint64_t& FileDoneBytes() override { return m_file; }
    std::uint64_t& OverallDoneBytes() override { return m_overall; }

private:
    const std::atomic<bool>& m_cancelled;
    std::atomic<std::uint64_t>& m_position;
    std::atomic<std::uint64_t>& m_received;
    const std::uint64_t m_receivedAtStart;
    std::uint64_t m_file = 0;
    std::uint64_t m_overall = 0;
};

}  // namespace

PL_ObjectPrefetcher::PL_ObjectPrefetcher(std::vector<PL_PrefetchJob> jobs, PL_PrefetchLimits limits)
    : m_jobs(std::move(jobs)), m_limits(limits), m_state(new Job[m_jobs.size()]) {}

PL_ObjectPrefetcher::~PL_ObjectPrefetcher() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

void PL_ObjectPrefetcher::Start() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { DownloadAll(); });
}

void PL_ObjectPrefetcher::Cancel() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_cancelled.store(true);
    }
    m_changed.notify_all();
}

bool PL_ObjectPrefetcher::WaitFor(std::size_t i, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, wait, [&] { return m_state[i].result != kUnfinished; });
}

int PL_ObjectPrefetcher::Result(std::size_t i) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state[i].result;
}

int PL_ObjectPrefetcher::AttemptsUsed(std::size_t i) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state[i].attempts;
}

void PL_ObjectPrefetcher::TakeMessages(std::size_t i, PL_MessageList* list) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_state[i].result == kUnfinished) return;
    if (list) {
        for (const PL_MessageList::Entry& line : m_state[i].messages.Entries()) list->Add(line.level, line.text);
    }
    m_state[i].messages.Clear();
}

const std::vector<std::uint8_t>* PL_ObjectPrefetcher::ObjectOf(std::size_t i) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const bool held = m_jobs[i].inMemory && m_state[i].result == PL_kDownloadComplete && i >= m_released;
    return held ? &m_state[i].object : nullptr;
}

void PL_ObjectPrefetcher::Release(std::size_t i) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (i != m_released || m_state[i].result == kUnfinished) return;
        m_bytesAhead -= m_jobs[i].listedSize;
        if (m_jobs[i].inMemory) m_memoryAhead -= m_jobs[i].listedSize;
        std::vector<std::uint8_t>().swap(m_state[i].object);
        ++m_released;
    }
    m_changed.notify_all();
}

std::uint64_t PL_ObjectPrefetcher::PositionOf(std::size_t i) const {
    return m_state[i].position.load(std::memory_order_relaxed);
}

bool PL_ObjectPrefetcher::MayStart(std::size_t i) const {
    if (i == m_released) return true;
    const std::uint64_t size = m_jobs[i].listedSize;
    if (m_jobs[i].inMemory && m_memoryAhead + size > m_limits.maxMemoryAhead) return false;
    return i - m_released < m_limits.maxObjectsAhead && m_bytesAhead + size <= m_limits.maxBytesAhead;
}

void PL_ObjectPrefetcher::DownloadAll() {
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] { return m_cancelled.load() || MayStart(i); });
        }
        Download(i);
    }
}

void PL_ObjectPrefetcher::Download(std::size_t i) {
    Job& job = m_state[i];
    int result = PL_kDownloadFailed;
    int attempts = 0;
    while (!m_cancelled.load() && attempts < m_limits.attempts) {
        if (attempts > 0) {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_changed.wait_for(hold, m_limits.retryWait, [&] { return m_cancelled.load(); })) break;
        }
        ++attempts;
        JobHooks hooks(m_cancelled, job.position, m_received);
        result = m_jobs[i].inMemory
                     // A later attempt continues what the earlier ones received.
                     ? PL_HttpContinueObject(job.object, m_jobs[i].url, &job.messages, hooks, m_connection)
                     : PL_HttpDownloadObjectToFile(m_jobs[i].partialPath, m_jobs[i].url, &job.messages, hooks,
                                                   m_connection);
        if (result != PL_kDownloadFailed) break;
    }
    if (m_cancelled.load()) result = PL_kDownloadFailed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        job.result = result;
        job.attempts = attempts;
        m_bytesAhead += m_jobs[i].listedSize;
        if (m_jobs[i].inMemory) m_memoryAhead += m_jobs[i].listedSize;
    }
    m_changed.notify_all();
}
