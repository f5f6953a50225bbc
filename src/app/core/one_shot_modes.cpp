#include "app/core/one_shot_modes.h"

#include "base/path.h"
#include "base/process_failure.h"
#include "platform/executable.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

void PL_VersionMode_Run() {
    const std::string folder = PL_Dir_Current();
    if (folder.empty()) {
        return;
    }
    static constexpr char kVersionLine[] = "r1\n";
    PL_File_ReplaceContents(PL_Path_Join(folder, "temp/version.txt"), kVersionLine, sizeof kVersionLine - 1);
}

bool PL_SelfCopyMode_Run(const std::string& target, const PL_HandOver& handOver,
                         const PL_PatcherReplacePolicy& policy) {
    const PL_PatcherReplaceOutcome outcome = PL_SelfUpdate_ReplacePatcher(
        PL_Platform_ExecutablePath(), target, PL_HandOver_Arguments({"-s"}, handOver), policy);
    if (outcome.result == PL_PatcherReplaceResult::NotStarted) {
        PL_ProcessFailure_Show(target, outcome.error);
    }
    return outcome.result == PL_PatcherReplaceResult::Started;
}
