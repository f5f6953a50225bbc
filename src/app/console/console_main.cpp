#include "app/console/console_main.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/console/console_host.h"
#include "app/core/startup.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_box.h"
#include "base/printable_text.h"
#include "launch/game_launch.h"
#include "patch/patch_thread.h"
#include "platform/instance.h"
#include "platform/stop_signals.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitAnotherInstance = 2;
constexpr int kExitInterrupted = 130;

// -c and -param only shape the game's arguments; without -a the console starts no game, and accepting
// them silently would make a script believe the game was handed them.
bool refuseGameOptionsWithoutAutoStart(const PL_CommandLineOptions& options) {
    if (options.autoStart) {
        return false;
    }
    const struct {
        bool given;
        const char* option;
    } gameOnly[] = {
        {options.clientPause, "-c"},
        {!options.openIdAuthKey.empty(), "-param"},
    };
    bool refused = false;
    for (const auto& entry : gameOnly) {
        if (entry.given) {
            std::fprintf(stderr, "swarmfix: %s needs -a with --console: only then does the console start the game\n",
                         entry.option);
            refused = true;
        }
    }
    return refused;
}

// Auto-start after a run that ended well. There is no START button here: the game gets no base
// arguments and no security key, as with -a in the window. The OpenID key shows as "***".
int startGame(const PL_AppContext& context, const std::string& runPath) {
    PL_GameLaunchRequest request;
    request.runPath = runPath;
    request.settings = context.GameLaunchSettings();
    const PL_GameLaunchOutcome outcome = PL_GameLaunch_Start(request, nullptr);
    if (outcome.result != PL_GameLaunchResult::Started) {
        std::fputs((PL_Text_Printable(outcome.failure) + "\n").c_str(), stderr);
        std::fflush(stderr);
        return kExitFailed;
    }
    const std::string started = "Started the game: " + runPath + PL_GameLaunch_ArgumentTextForLog(request);
    std::fputs((PL_Text_Printable(started) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// Start-up failures name files and folders from the deployment: printed like every outside text.
void printBox(const std::string& message, const std::string& caption, PL_MessageBoxStyle) {
    std::string text = PL_Text_Printable(caption) + ": " + PL_Text_Printable(message, PL_LineEnds::Keep);
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

int PL_Console_Main(PL_AppContext& context, const std::string& executablePath, const PL_CommandLineOptions& options) {
    if (refuseGameOptionsWithoutAutoStart(options)) {
        return kExitFailed;
    }
    PL_Signals_SurviveBrokenPipes();
    PL_MessageBox_SetHook(printBox);
    // A request that comes once the run is over (a new patcher ending this one after the hand-over,
    // say) has nothing left to stop and must not turn the run's exit code into a death by signal.
    PL_Signals_HoldStopRequests();
    PL_StopSignalWatcher stopOnSignal([&context] { context.m_workers.RequestStopAllThreads(); });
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
        PL_SelfUpdateSettings selfUpdate = context.SelfUpdateSettings();
        selfUpdate.console = true;  // a patcher this one hands over to patches in the console too
        PL_PatchThread worker(context.WorkerSetup(), host, PL_CreateDefaultPatcherFactory(selfUpdate));
        if (!worker.Start()) {
            PL_LocaleTable::Destroy();
            return kExitFailed;
        }
        // The run ends by itself after the finishing step, or early on a stop request. Looked at often:
        // a script waiting for the patch should not wait for the poll.
        while (context.m_workers.Count() > 0 && !stopOnSignal.Signalled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        context.ShutdownWorkers(kExitInterrupted);
        worker.Join();
        host.Close();
        // A patcher that handed over is done, also when the new one asked it to end meanwhile.
        exitCode = host.HandedOver()          ? 0
                   : stopOnSignal.Signalled() ? kExitInterrupted
                   : host.ErrorPosted()       ? kExitFailed
                                              : 0;
        if (exitCode == 0 && !host.HandedOver()) {
            host.ReportSuccess();
            if (host.LaunchRequested()) exitCode = startGame(context, host.RunPath());
        }
    }
    PL_LocaleTable::Destroy();
    return exitCode;
}
