#pragma once
// The two modes that do one job and end: writing the version file, and copying the running
// executable over another one (the last step of a self-update) and starting the copy.

#include <chrono>
#include <string>

#include "patch/selfupdate/hand_over.h"

// Writes "r1" and a line end to temp/version.txt under the current folder; nothing when temp is missing.
void PL_VersionMode_Run();

struct PL_SelfCopySettings {
    int attempts = 100;
    std::chrono::milliseconds retryDelay{500};
    // SWARMFIX_SELF_COPY_RETRY_MS (tests) shortens the delay; the default stays 500 ms.
    static PL_SelfCopySettings FromEnvironment();
};

// Ends this user's running copies of target (asked first, see PL_Process_EndCopiesOf), copies this
// executable over target (written beside it and renamed over it, so a failed or killed copy never
// leaves a damaged target), and starts the copy with the arguments "-s" (and "-p", prefix when a
// prefix is set, and "--console" and "--verify" when handOver says so), each passed as it stands. Returns whether the
// copy was started; a failed start is shown in a box.
bool PL_SelfCopyMode_Run(const std::string& target, const PL_HandOver& handOver,
                         const PL_SelfCopySettings& settings = PL_SelfCopySettings::FromEnvironment());
