#include "patch/texcache/texture_conversion_queue.h"

#include <algorithm>
#include <csignal>
#include <new>
#include <system_error>

#include "base/format.h"
#include "base/log.h"
#include "patch/texcache/texture_worker.h"
#include "platform/child_process.h"
#include "platform/executable.h"
#include "platform/processor_count.h"

namespace {

using Clock = PL_ChildProcess::Clock;

const char* channelProblem(PL_ChannelResult result) {
    switch (result) {
        case PL_ChannelResult::Closed: return "the texture converter ended (a damaged image can crash the decoder)";
        case PL_ChannelResult::TimedOut: return "the texture converter took longer than its time limit";
        case PL_ChannelResult::Abandoned: return "the texture cache build was stopped";
        case PL_ChannelResult::Done:
        case PL_ChannelResult::Failed: break;
    }
    return "the channel to the texture converter failed";
}

// How one exchange with a helper ended.
enum class EExchange {
    Answered,
    // The helper ended or garbled its answer: the image may have crashed the decoder.
    Crashed,
    // Anything else: it could not start, was killed from outside, ran out of time, the channel broke.
    Failed,
};

PL_TextureConversion failure(const std::string& reason) {
    PL_TextureConversion result;
    result.status = PL_ConversionStatus::Failed;
    result.error = reason;
    return result;
}

// The decoder's own crashes end the helper by a signal such as SIGSEGV or SIGABRT. A helper ended by
// SIGKILL was ended from outside (the kernel does so when memory runs out), and one that exited by
// itself did not crash (it may not have had the memory to start).
EExchange helperEnded(PL_ChildProcess& helper, PL_TextureConversion& result, const std::string& reason) {
    const int signal = helper.Kill();
    if (signal == SIGKILL) {
        result = failure("the texture converter was killed (memory may have run out)");
        return EExchange::Failed;
    }
    if (signal == 0) {
        result = failure("the texture converter exited before it answered");
        return EExchange::Failed;
    }
    result = failure(reason);
    return EExchange::Crashed;
}

// One job on one helper. Any failure of the exchange leaves the helper killed, so the next job starts a
// fresh one and never reads the rest of a broken answer.
EExchange exchange(PL_ChildProcess& helper, const PL_TextureWorkerSettings& settings,
                   const std::vector<std::uint8_t>& jxr, int mipLevels, const std::atomic<bool>& closing,
                   PL_TextureConversion& result) {
    if (!helper.IsStarted()) {
        const int error = helper.Start(settings.command.program, settings.command.arguments);
        if (error != 0) {
            result = failure(
                PL_Format("the texture converter %s could not be started (errno %d)", settings.command.program, error));
            return EExchange::Failed;
        }
    }
    const Clock::time_point deadline = Clock::now() + settings.timeLimit;
    std::uint8_t head[kPL_TextureMessageHeaderSize];
    PL_TextureMessageHeader job;
    job.magic = kPL_TextureJobMagic;
    job.value = static_cast<std::uint32_t>(mipLevels);
    job.length = jxr.size();
    PL_TextureMessage_Write(job, head);
    PL_ChannelResult step = helper.WriteAll(head, sizeof head, deadline, &closing);
    if (step == PL_ChannelResult::Done && !jxr.empty())
        step = helper.WriteAll(jxr.data(), jxr.size(), deadline, &closing);
    if (step == PL_ChannelResult::Done) step = helper.ReadExact(head, sizeof head, deadline, &closing);
    if (step == PL_ChannelResult::Closed) return helperEnded(helper, result, channelProblem(step));
    if (step != PL_ChannelResult::Done) {
        helper.Kill();
        result = failure(channelProblem(step));
        return EExchange::Failed;
    }
    const PL_TextureMessageHeader answer = PL_TextureMessage_Read(head);
    if (answer.magic != kPL_TextureAnswerMagic || answer.value > 2 || answer.length > kPL_TextureAnswerMaxBytes) {
        helper.Kill();
        result = failure("the texture converter answered with a damaged message");
        return EExchange::Crashed;
    }
    std::vector<std::uint8_t> body(static_cast<std::size_t>(answer.length));
    if (!body.empty()) step = helper.ReadExact(body.data(), body.size(), deadline, &closing);
    if (step == PL_ChannelResult::Closed) return helperEnded(helper, result, channelProblem(step));
    if (step != PL_ChannelResult::Done) {
        helper.Kill();
        result = failure(channelProblem(step));
        return EExchange::Failed;
    }
    const auto status = static_cast<PL_TextureAnswerStatus>(answer.value);
    if (status == PL_TextureAnswerStatus::Converted) {
        result.status = PL_ConversionStatus::Converted;
        result.object = std::move(body);
    } else {
        result.status =
            status == PL_TextureAnswerStatus::Refused ? PL_ConversionStatus::Refused : PL_ConversionStatus::Failed;
        result.error.assign(body.begin(), body.end());
    }
    return EExchange::Answered;
}

// A job that ends or garbles its helper is tried once more on a fresh one, so that a helper damaged by an
// earlier job, or a passing fault, is not taken for a verdict on this image.
PL_TextureConversion convertOnHelper(PL_ChildProcess& helper, const PL_TextureWorkerSettings& settings,
                                     const std::vector<std::uint8_t>& jxr, int mipLevels,
                                     const std::atomic<bool>& closing) {
    if (jxr.size() > kPL_TextureJobMaxBytes) {
        PL_TextureConversion result;
        result.status = PL_ConversionStatus::Refused;
        result.error = PL_Format("the image of %zu bytes is larger than any texture the converter takes", jxr.size());
        return result;
    }
    PL_TextureConversion result;
    if (exchange(helper, settings, jxr, mipLevels, closing, result) != EExchange::Crashed) return result;
    const std::string first = result.error;
    if (exchange(helper, settings, jxr, mipLevels, closing, result) != EExchange::Crashed) return result;
    result.status = PL_ConversionStatus::Refused;
    result.error = first + ", twice";
    return result;
}

}  // namespace

PL_TextureWorkerCommand PL_TextureWorker_OwnCommand() {
    return PL_TextureWorkerCommand{PL_Platform_ExecutablePath(), {kPL_TextureWorkerSwitch}};
}

PL_TextureConversionQueue::PL_TextureConversionQueue(const PL_TextureWorkerSettings& settings) : m_settings(settings) {
    const int workers = settings.workers > 0 ? settings.workers : static_cast<int>(PL_Processor_UsableCount());
    m_threads.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this] { Serve(); });
        } catch (const std::system_error& error) {
            // The threads that did start serve on their own; without one there is no queue.
            if (m_threads.empty()) throw;
            PL_Log(PL_LogLevel::Info, "TEXTURE_HELPERS_FEWER(started=%zu, wanted=%d, reason=%s)", m_threads.size(),
                   workers, error.what());
            break;
        }
    }
}

PL_TextureConversionQueue::~PL_TextureConversionQueue() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
        m_jobs.clear();
    }
    m_jobReady.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void PL_TextureConversionQueue::Submit(std::vector<std::uint8_t> jxr, int mipLevels, std::uint64_t memoryBytes) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The result's place is made here, on the caller's thread, so a helper thread never allocates to
        // hand its result over.
        auto slot = m_results.emplace(m_submitted, SResult{}).first;
        try {
            m_jobs.push_back(SJob{m_submitted, std::move(jxr), mipLevels, memoryBytes});
        } catch (...) {
            m_results.erase(slot);
            throw;
        }
        ++m_submitted;
    }
    m_jobReady.notify_all();
}

bool PL_TextureConversionQueue::CanStartNext() const {
    if (m_jobs.empty()) return false;
    const std::uint64_t wanted = m_jobs.front().memoryBytes;
    return m_jobsRunning == 0 ||
           (m_memoryInUse <= m_settings.memoryBudget && wanted <= m_settings.memoryBudget - m_memoryInUse);
}

bool PL_TextureConversionQueue::TakeNext(PL_TextureConversion& result, const std::function<bool()>& keepRunning) {
    if (m_taken == m_submitted) return false;
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        auto found = m_results.find(m_taken);
        if (found != m_results.end() && found->second.ready) {
            result =
                found->second.lostFor != nullptr ? failure(found->second.lostFor) : std::move(found->second.conversion);
            m_results.erase(found);
            ++m_taken;
            return true;
        }
        if (keepRunning && !keepRunning()) return false;
        m_resultReady.wait_for(hold, std::chrono::milliseconds(50));
    }
}

void PL_TextureConversionQueue::Serve() {
    PL_ChildProcess helper;
    for (;;) {
        SJob job;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_jobReady.wait(hold, [this] { return m_closing || CanStartNext(); });
            if (m_closing) break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_memoryInUse += job.memoryBytes;
            ++m_jobsRunning;
        }
        PL_TextureConversion result;
        // An exception must not leave the thread; the text of what was lost is made by the taker.
        const char* lostFor = nullptr;
        try {
            result = convertOnHelper(helper, m_settings, job.jxr, job.mipLevels, m_closing);
        } catch (const std::bad_alloc&) {
            lostFor = "out of memory while handing a texture to its converter";
        } catch (const std::exception&) {
            lostFor = "the system library failed while handing a texture to its converter";
        }
        if (lostFor != nullptr) helper.Kill();
        job.jxr = {};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_memoryInUse -= job.memoryBytes;
            --m_jobsRunning;
            SResult& slot = m_results.find(job.index)->second;
            slot.conversion = std::move(result);
            slot.lostFor = lostFor;
            slot.ready = true;
        }
        m_resultReady.notify_all();
        m_jobReady.notify_all();
    }
    // Idle or abandoned, the helper holds nothing worth waiting for.
    helper.Kill();
}
