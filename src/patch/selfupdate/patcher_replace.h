#pragma once
// The step every self-update ends with: a patcher file is put in place of the current patcher and
// started there. Both routes take it: the -u mode of a new patcher that the old one started (the new
// patcher copies itself), and a new patcher that runs the patch itself (it copies the announced file).
//
// The promise: this user's running copies of the current patcher are asked to end (and killed when
// they do not), the copy is written beside the current patcher and renamed over it, so the current
// patcher is whole at every moment (the old bytes or the new ones), and the copy is started only once
// it is in place. Nothing is started when the copy fails; a copy that cannot be started leaves this
// process holding the single-instance lock as it did before.

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"

// How long ending and copying may take: one policy for every route.
struct PL_PatcherReplacePolicy {
    std::chrono::milliseconds endWait = kPL_ProcessEndAskWait;  // copies asked to end, before SIGKILL
    std::chrono::milliseconds endPause{1000};                   // after copies of a download were ended
    int copyAttempts = 5;
    std::chrono::milliseconds copyRetryWait{1000};

    // The name of the variable through which tests shorten the waits; the program reads it once.
    static constexpr const char* kRetryWaitVariable = "SWARMFIX_SELF_COPY_RETRY_MS";
    // The policy with the variable's value (null when it is not set): a whole number of milliseconds
    // from 0 to the default wait replaces copyRetryWait and endPause; anything else changes nothing.
    static PL_PatcherReplacePolicy WithRetryWait(const char* milliseconds);

    // The policy of the -u mode, where the new patcher copies itself over an old one that may still be
    // letting go of its file (saving its torrents' state, say): 100 attempts 500 ms apart, about 50 s,
    // with a shorter wait kept. Nothing else waits for the copy there, so it may take that long.
    PL_PatcherReplacePolicy SelfCopy() const;
};

enum class PL_PatcherReplaceResult {
    Started,
    NotCopied,   // every attempt failed; the current patcher is as it was and nothing was started
    NotStarted,  // in place, but it could not be started; error says why
};

struct PL_PatcherReplaceOutcome {
    PL_PatcherReplaceResult result = PL_PatcherReplaceResult::NotCopied;
    int error = 0;  // errno of the last failed copy or of the start
};

// Ends the running copies of target, clears what killed attempts left beside it, copies source over
// target (policy.copyAttempts tries, policy.copyRetryWait apart, one log line per failure) and starts
// target with arguments, each passed as it stands.
PL_PatcherReplaceOutcome PL_SelfUpdate_ReplacePatcher(const std::string& source, const std::string& target,
                                                      const std::vector<std::string>& arguments,
                                                      const PL_PatcherReplacePolicy& policy);
