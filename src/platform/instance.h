#pragma once
// One running patcher per user: an exclusive lock on a file named after the instance name, in
// $XDG_RUNTIME_DIR (else /tmp). The lock ends with the process, however it ends.

#include <string>

constexpr const char* kPL_InstanceName = "D1A41C06-CECA-45b0-A3C0-347271EED100";

// Takes the lock; false when another process holds it (or the lock file cannot be made).
bool PL_Instance_Acquire();
// Drops the lock if held, then waits (probing once a second) until no process holds it any more.
void PL_Instance_Release();
// The lock file's path.
std::string PL_Instance_LockPath();
