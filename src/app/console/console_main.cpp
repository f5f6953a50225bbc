#include "app/console/console_main.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/console/console_host.h"
#include "app/console/printable_text.h"
#include "app/core/startup.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_box.h"
#include "patch/patch_thread.h"
#include "platform/instance.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitAnotherInstance = 2;
constexpr int kExitInterrupted = 130;

// Options that only mean something with the window and the game start; accepting them silently would
// make a script believe the game was started or handed its key.
bool refuseWindowOnlyOptions(const PL_CommandLineOptions& options) {
    const struct {
        bool given;
        const char* option;
    } windowOnly[] = {
        {options.autoStart, "-a"},
        {options.clientPause, "-c"},
        {!options.openIdAuthKey.empty(), "-param"},
    };
    bool refused = false;
    for (const auto& entry : windowOnly) {
        if (entry.given) {
            std::fprintf(stderr, "swarmfix: %s cannot be used with --console: the console does not start the game\n",
                         entry.option);
            refused = true;
        }
    }
    return refused;
}

// A broken pipe on stdout must end the printing, not the process (and with it the patch). The signal
// is caught rather than ignored so that programs started from here get the default back at exec.
void surviveBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

// Start-up failures name files and folders from the deployment: printed like every outside text.
void printBox(const std::string& message, const std::string& caption, PL_MessageBoxStyle) {
    std::string text = PL_Console_Printable(caption) + ": " + PL_Console_Printable(message, PL_LineEnds::Keep);
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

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
    if (refuseWindowOnlyOptions(options)) {
        return kExitFailed;
    }
    surviveBrokenPipes();
    PL_MessageBox_SetHook(printBox);
    StopOnSignal stopOnSignal(context.m_workers);
    const PL_StartupResult started = PL_Startup_Run(context, executablePath);
    if (started == PL_StartupResult::AnotherInstance) {
        std::fprintf(stderr, "swarmfix: another patcher is already running (it holds %s)\n",
                     PL_Instance_LockPath().c_str());
        return kExitAnotherInstance;
    }
    if (started != PL_StartupResult::Ready) {
        return kExitFailed;
    }
    int exitCode = 0;
    {
        PL_ConsoleHost host(PL_ConsoleOptions::FromProcess(options));
        PL_PatchThread worker(context, host, PL_CreateDefaultPatcherFactory());
        if (!worker.Start()) {
            PL_LocaleTable::Destroy();
            return kExitFailed;
        }
        // The run ends by itself after the finishing step, or early on a stop request.
        while (context.m_workers.Count() > 0 && !stopOnSignal.Signalled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        context.ShutdownWorkers(kExitInterrupted);
        worker.Join();
        host.Close();
        exitCode = stopOnSignal.Signalled() ? kExitInterrupted : host.ErrorPosted() ? kExitFailed : 0;
        if (exitCode == 0) {
            host.ReportSuccess();
        }
    }
    PL_LocaleTable::Destroy();
    return exitCode;
}
