#pragma once
// The two modes that do one job and end: writing the version file, and copying the running
// executable over another one (the last step of a self-update) and starting the copy.

#include <string>

#include "patch/selfupdate/hand_over.h"
#include "patch/selfupdate/patcher_replace.h"

// Writes "r1" and a line end to temp/version.txt under the current folder; nothing when temp is missing.
void PL_VersionMode_Run();

// Copies this executable over target and starts the copy with the arguments "-s" (and "-p", prefix
// when a prefix is set, and "--console" and "--verify" when handOver says so), by
// PL_SelfUpdate_ReplacePatcher: this user's running copies of target end first, and a failed or killed
// copy never leaves a damaged target. Returns whether the copy was started; a failed start is shown in
// a box.
bool PL_SelfCopyMode_Run(const std::string& target, const PL_HandOver& handOver, const PL_PatcherReplacePolicy& policy);
