#include "app/core/app_context.h"

#include <cstdlib>

#include "app/core/launch_flags.h"
#include "base/log.h"
#include "platform/instance.h"

namespace {
PL_AppContext* g_context = nullptr;
}

PL_AppContext::PL_AppContext() { g_context = this; }

PL_AppContext::~PL_AppContext() {
    PL_Instance_Release();
    if (g_context == this) g_context = nullptr;
}

PL_AppContext* PL_AppContext::Instance() { return g_context; }

void PL_AppContext::ShutdownWorkers(int exitCode, std::chrono::milliseconds timeout) {
    if (m_workers.StopAll(timeout)) {
        return;
    }
    PL_Log(PL_LogLevel::Info, "A worker did not stop within %d ms; ending the process",
           static_cast<int>(timeout.count()));
    PL_Log_Close();
    std::_Exit(exitCode);
}

PL_WorkerSetup PL_AppContext::WorkerSetup() {
    PL_WorkerSetup setup{m_workers, m_bandwidthQueue};
    setup.localConfigPath = m_urlSettings.localConfigPath;
    setup.remoteConfigPath = m_urlSettings.remoteConfigPath;
    setup.urlPrefix = m_urlPrefix;
    setup.urlSettingsPath = m_urlPrefix + kPL_UrlSettingsFileName;
    setup.spawned = m_spawned != 0;
    setup.launchFlags = PL_LaunchFlags;
    setup.verifyFiles = m_verifyFiles;
    return setup;
}

PL_SelfUpdateSettings PL_AppContext::SelfUpdateSettings() const {
    PL_SelfUpdateSettings settings;
    settings.publicKey = m_urlSettings.updatePublicKey;
    settings.replace = m_patcherReplace;
    return settings;
}

PL_GameLaunchSettings PL_AppContext::GameLaunchSettings() const {
    PL_GameLaunchSettings settings;
    settings.launchFlags = PL_LaunchFlags;
    settings.openIdAuthKey = m_openIdAuthKey;
    settings.handOver = m_urlSettings.handOver;
    return settings;
}
