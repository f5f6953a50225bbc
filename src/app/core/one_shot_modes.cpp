#include "app/core/one_shot_modes.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/process_failure.h"
#include "platform/executable.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "platform/instance.h"
#include "platform/process.h"

void PL_VersionMode_Run() {
    const std::string folder = PL_Dir_Current();
    if (folder.empty()) {
        return;
    }
    static constexpr char kVersionLine[] = "r1\n";
    PL_File_ReplaceContents(PL_Path_Join(folder, "temp/version.txt"), kVersionLine, sizeof kVersionLine - 1);
}

PL_SelfCopySettings PL_SelfCopySettings::FromEnvironment() {
    PL_SelfCopySettings settings;
    if (const char* ms = std::getenv("SWARMFIX_SELF_COPY_RETRY_MS")) {
        const long value = std::strtol(ms, nullptr, 10);
        if (value >= 0 && value <= 500) settings.retryDelay = std::chrono::milliseconds(value);
    }
    return settings;
}

bool PL_SelfCopyMode_Run(const std::string& target, const PL_HandOver& handOver, const PL_SelfCopySettings& settings) {
    const std::string self = PL_Platform_ExecutablePath();
    PL_Process_EndCopiesOf(target);
    // Temporary copies of an earlier attempt that was killed go first.
    const std::string name(PL_Path_FileName(target));
    PL_ReplacingWriter_RemoveLeftovers(PL_FileSystem_FolderOf(target), [&name](const std::string& t) { return t == name; });
    bool copied = false;
    for (int attempt = 0; attempt < settings.attempts && !copied; ++attempt) {
        copied = !self.empty() && PL_File_CopyReplacing(self, target);
        if (!copied) {
            std::this_thread::sleep_for(settings.retryDelay);
        }
    }
    if (!copied) {
        return false;
    }
    // Passed as separate arguments, never as text to be split again: a prefix may hold quotes,
    // blanks or a trailing backslash.
    const std::vector<std::string> arguments = PL_HandOver_Arguments({"-s"}, handOver);
    PL_Instance_Release();
    const int error = PL_Process_StartWithArguments(target, arguments);
    if (error != 0) {
        PL_ProcessFailure_Show(target, error);
        return false;
    }
    return true;
}
