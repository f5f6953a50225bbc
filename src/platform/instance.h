#pragma once
// One running patcher per user: an exclusive lock on a file named after the instance name, in
// $XDG_RUNTIME_DIR (which belongs to the user), else in /tmp with the user id in the file name, so
// that one user's patcher never blocks another's. The lock ends with the process, however it ends.

#include <string>

#include "base/message_list.h"

constexpr const char* kPL_InstanceName = "D1A41C06-CECA-45b0-A3C0-347271EED100";

enum class PL_InstanceResult {
    Acquired,
    HeldElsewhere,  // another patcher of this user runs
    Failed,         // the lock file cannot be opened or locked; one level-2 line says why
};

// Takes the lock (at once when this process holds it already).
PL_InstanceResult PL_Instance_Acquire(PL_MessageList* list = nullptr);
// Whether this process holds the lock.
bool PL_Instance_IsHeld();
// Drops the lock if held, then waits (probing once a second) until no process holds it any more.
void PL_Instance_Release();
// The lock file's path.
std::string PL_Instance_LockPath();
