#include "app/console/console_main.h"

#include <signal.h>

#include <atomic>
#include <thread>

#include "app/console/console_host.h"
#include "app/core/startup.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "patch/patch_thread.h"

namespace {

constexpr int kExitInterrupted = 130;

// Waits for SIGINT or SIGTERM on its own thread (the signals are blocked everywhere else) and asks
// every worker to stop when one arrives.
class StopOnSignal {
public:
    explicit StopOnSignal(PL_WorkerRegistry& workers) : m_workers(workers) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
        m_thread = std::thread([this] { Watch(); });
    }
    ~StopOnSignal() {
        m_done = true;
        m_thread.join();
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    bool Signalled() const { return m_signalled; }

private:
    void Watch() {
        const timespec slice{0, 100 * 1000 * 1000};
        while (!m_done) {
            if (sigtimedwait(&m_signals, nullptr, &slice) > 0) {
                m_signalled = true;
                m_workers.RequestStopAllThreads();
            }
        }
    }

    PL_WorkerRegistry& m_workers;
    sigset_t m_signals{};
    sigset_t m_previous{};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_signalled{false};
    std::thread m_thread;
};

}  // namespace

int PL_Console_Main(PL_AppContext& context, const std::string& executablePath, const PL_CommandLineOptions& options) {
    StopOnSignal stopOnSignal(context.m_workers);
    const PL_StartupResult started = PL_Startup_Run(context, executablePath);
    if (started != PL_StartupResult::Ready) {
        return started == PL_StartupResult::Failed ? 1 : 0;
    }
    int exitCode = 0;
    {
        PL_ConsoleHost host(PL_ConsoleOptions::FromProcess(options.acceptNotice));
        PL_PatchThread worker(context.WorkerSetup(), host, PL_CreateDefaultPatcherFactory());
        if (!worker.Start()) {
            PL_LocaleTable::Destroy();
            return 1;
        }
        // The run ends by itself after the finishing step, or early on a stop request.
        while (context.m_workers.Count() > 0 && !stopOnSignal.Signalled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        context.ShutdownWorkers(kExitInterrupted);
        worker.Join();
        host.Close();
        exitCode = stopOnSignal.Signalled() ? kExitInterrupted : host.ErrorPosted() ? 1 : 0;
    }
    PL_LocaleTable::Destroy();
    return exitCode;
}
