#pragma once
// The process-wide state of a running patcher, shared by the window and the console front ends:
// what the command line and the URL settings file said, the worker registry, the bandwidth queue and
// the environment. The application object owns one.

#include <string>

#include "app/settings/url_settings.h"
#include "base/environment.h"
#include "base/rate_queue.h"
#include "base/worker_registry.h"
#include "launch/game_launch.h"
#include "patch/selfupdate/self_update.h"
#include "patch/worker_setup.h"

class PL_AppContext {
public:
    PL_AppContext();
    ~PL_AppContext();
    PL_AppContext(const PL_AppContext&) = delete;
    PL_AppContext& operator=(const PL_AppContext&) = delete;

    // The one context of the process (null before it is made and after it is gone).
    static PL_AppContext* Instance();

    // Stops every worker (the shutdown protocol). When some worker would not stop in time the process
    // cannot be left in order: the logs are closed and it exits at once with exitCode.
    void ShutdownWorkers(int exitCode, std::chrono::milliseconds timeout = PL_WorkerRegistry::kStopWait);

    // What a patch worker of this process needs: the configuration paths, how the process was
    // launched, the registry and the bandwidth queue.
    PL_WorkerSetup WorkerSetup();
    // What the self-update of this deployment needs: its public key (when it carries one) and the
    // replacement policy. The front end adds what the patchers it starts should be told.
    PL_SelfUpdateSettings SelfUpdateSettings() const;
    // What every game launch of this process passes on: the switches, the OpenID key and the
    // deployment's hand-over values.
    PL_GameLaunchSettings GameLaunchSettings() const;

    PL_RateQueue m_bandwidthQueue;
    std::string m_commandLine;  // as started, for the log
    std::string m_urlPrefix;
    PL_UrlSettings m_urlSettings;  // m_localConfigPath, m_remoteConfigPath, m_languagePath
    int m_spawned = 0;
    bool m_verifyFiles = false;
    std::string m_openIdAuthKey;
    PL_WorkerRegistry m_workers;
    PL_Environment m_environment;
    PL_PatcherReplacePolicy m_patcherReplace;  // set from the process environment at start-up
};
