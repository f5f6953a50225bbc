#pragma once
// An exclusive lock that writers of one file take, so that two processes (or two objects of one process)
// never write it at once. It is advisory: it keeps out those who ask for it. It belongs to the file, not
// to its name, so a holder keeps it while the file is renamed; a file that is only ever written in place
// or renamed (never replaced by another file under its name) is the one to lock.

#include <string>

enum class PL_FileLockResult {
    Locked,
    HeldElsewhere,  // another holder has it
    Failed,         // the file cannot be opened or locked (LastError tells why)
};

class PL_FileLock {
public:
    PL_FileLock() = default;
    ~PL_FileLock() { Release(); }
    PL_FileLock(const PL_FileLock&) = delete;
    PL_FileLock& operator=(const PL_FileLock&) = delete;

    // Opens the file (created empty when missing) and takes the lock without waiting.
    // When the name came to give another file while the lock was being taken (the holder before removed or
    // renamed it), the lock is taken again on the file the name now gives.
    PL_FileLockResult TryLock(const std::string& path);
    // The same on an existing folder, which writers of its contents lock without adding a file to it.
    PL_FileLockResult TryLockFolder(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    int LastError() const { return m_lastError; }

private:
    PL_FileLockResult TryLockOpened(const std::string& path, bool folder);

    int m_fd = -1;
    int m_lastError = 0;
};
