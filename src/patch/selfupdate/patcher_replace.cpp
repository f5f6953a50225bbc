/*
 * Puts one patcher file in the place of another and starts it there. PL_SelfUpdate_ReplacePatcher
 * ends the running copies of target, copies source over it through copyOver and then starts the
 * result; a failed copy or start ends the sequence, and the outcome carries the stage with its
 * error code. The two policy functions only derive the attempt count and waits used on the way.
 */
#include "patch/selfupdate/patcher_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "base/path.h"
#include "patch/selfupdate/hand_over.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

PL_PatcherReplacePolicy PL_PatcherReplacePolicy::WithRetryWait(const char* milliseconds) {
    PL_PatcherReplacePolicy policy;
    // strtol would skip leading blanks and take a sign, so the first character must be a digit.
    // "250" sets both waits to 250 ms; "-5", "10x" and "1001" leave the defaults.
    if (!milliseconds || *milliseconds < '0' || *milliseconds > '9') return policy;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(milliseconds, &end, 10);
    if (errno != 0 || *end != '\0' || value > policy.copyRetryWait.count()) return policy;
    policy.copyRetryWait = std::chrono::milliseconds(value);
    policy.endPause = std::chrono::milliseconds(value);
    return policy;
}

PL_PatcherReplacePolicy PL_PatcherReplacePolicy::SelfCopy() const {
    PL_PatcherReplacePolicy policy = *this;
    policy.copyAttempts = 100;
    policy.copyRetryWait = std::min(copyRetryWait, std::chrono::milliseconds(500));
    return policy;
}

namespace {

// Each attempt writes beside target and renames, so target is never half written.
int copyOver(const std::string& source, const std::string& target, const PL_PatcherReplacePolicy& policy) {
    // Returned when copyAttempts is below 1 and the loop never runs, so that no copy is ever
    // reported as success.
    int error = ENOENT;
    for (int attempt = 1; attempt <= policy.copyAttempts; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(policy.copyRetryWait);
        if (PL_File_CopyReplacing(source, target, &error)) return 0;
        PL_Log(PL_LogLevel::Info, "Copying %s over %s failed (attempt %d of %d: %s)", source, target, attempt,
               policy.copyAttempts, std::strerror(error));
    }
    return error;
}

}  // namespace

PL_PatcherReplaceOutcome PL_SelfUpdate_ReplacePatcher(const std::string& source, const std::string& target,
                                                      const std::vector<std::string>& arguments,
                                                      const PL_PatcherReplacePolicy& policy) {
    if (source.empty() || target.empty()) return {PL_PatcherReplaceResult::NotCopied, EINVAL};
    PL_Process_EndCopiesOf(target, policy.endWait);
    // Copies a killed attempt left beside the current patcher go first.
    const std::string name(PL_Path_FileName(target));
    PL_ReplacingWriter_RemoveLeftovers(PL_FileSystem_FolderOf(target),
                                       [&name](const std::string& written) { return written == name; });
    if (const int error = copyOver(source, target, policy); error != 0) {
        return {PL_PatcherReplaceResult::NotCopied, error};
    }
    // From here target already holds the new bytes, so a failure is NotStarted, not NotCopied.
    if (const int error = PL_HandOver_Start(target, arguments); error != 0) {
        return {PL_PatcherReplaceResult::NotStarted, error};
    }
    return {PL_PatcherReplaceResult::Started, 0};
}
