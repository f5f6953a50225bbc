#include "app/core/startup.h"

#include "app/core/launch_flags.h"
#include "app/settings/locale_file.h"
#include "app/settings/url_settings.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_box.h"
#include "base/message_list.h"
#include "base/path.h"
#include "base/text.h"
#include "base/version.h"
#include "platform/executable.h"
#include "platform/file_system.h"
#include "platform/instance.h"
#include "platform/log_files.h"
#include "platform/security.h"

bool PL_Startup_EnterProgramFolder(std::string& executablePath) {
    executablePath = PL_Platform_ExecutablePath();
    if (executablePath.empty()) {
        return false;
    }
    const size_t separator = PL_Path_FindLastSeparator(executablePath);
    if (separator == std::string::npos) {
        return true;
    }
    const std::string folder = separator == 0 ? "/" : executablePath.substr(0, separator);
    return PL_Dir_SetCurrent(folder);
}

void PL_Startup_ApplyCommandLine(PL_AppContext& context, const PL_CommandLineOptions& options,
                                 const std::string& commandLine) {
    context.m_commandLine = commandLine;
    context.m_urlPrefix = options.urlPrefix;
    if (options.spawned) {
        context.m_spawned = 1;
    }
    if (options.noDataPatch) PL_LaunchFlags |= PL_FLAG_NO_DATA_PATCH;
    if (options.autoStart) PL_LaunchFlags |= PL_FLAG_AUTO_START;
    if (options.clientPause) PL_LaunchFlags |= PL_FLAG_CLIENT_PAUSE;
    context.m_openIdAuthKey = options.openIdAuthKey;
    context.m_verifyFiles = options.verify;
}

std::string PL_Startup_LogBase(const std::string& executablePath) {
    const std::string name(PL_Utf8_Prefix(PL_Path_FileName(executablePath), kPL_NameMaxChars));
    std::string stem;
    if (!PL_Path_StripExtension(name, stem)) {
        stem = name;  // an empty stem would make the logs hidden files
    }
    return PL_Format("%s/%s", "temp", stem);
}

namespace {

PL_StartupResult failureBox(PL_MessageList& list) {
    PL_MessageBox_Show(list.GetText(), kPL_ProductWord, PL_MessageBoxStyle::Information);
    PL_LocaleTable::Destroy();
    return PL_StartupResult::Failed;
}

// On platforms with account control a patcher without administrator rights relaunches itself
// elevated; here the check passes, and without account control the player is told to elevate.
bool passesAdministratorCheck() {
    if (PL_Security_IsAdmin()) {
        return true;
    }
    const char* key = PL_Security_IsUacEnabled() ? "LAUNCH_ERROR_WITH_ADMIN_PRIVILEGES" : "NOT_SUPPORT_UAC";
    PL_MessageBox_Show(PL_LocaleTable::Get(key), PL_LocaleTable::Get("TORRENT_PATCH"), PL_MessageBoxStyle::Error);
    PL_LocaleTable::Destroy();
    return false;
}

}  // namespace

PL_StartupResult PL_Startup_Run(PL_AppContext& context, const std::string& executablePath) {
    PL_MessageList list;
    const PL_InstanceResult instance = PL_Instance_Acquire(&list);
    if (instance == PL_InstanceResult::HeldElsewhere) {
        return PL_StartupResult::AnotherInstance;
    }
    if (instance == PL_InstanceResult::Failed) {
        return failureBox(list);
    }
    PL_Dir_Create("temp");
    PL_Log_OpenFile(PL_Startup_LogBase(executablePath));
    PL_Log(PL_LogLevel::Info, "Swarmfix %s started: %s", kPL_PatcherVersion, context.m_commandLine);

    if (!PL_Settings_LoadUrlFile(context.m_urlPrefix, context.m_urlSettings, &list)) {
        return failureBox(list);
    }
    list.Clear();
    if (!PL_LocaleFile_Load(&list, context.m_urlSettings.languagePath)) {
        return failureBox(list);
    }
    PL_LocaleTable::Set("TEXT_PATCHER_VER", kPL_PatcherVersion);
    if (!passesAdministratorCheck()) {
        return PL_StartupResult::Failed;
    }
    return PL_StartupResult::Ready;
}
