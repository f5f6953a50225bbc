#pragma once
// Names in the file system: status, times, folders, removal. Paths are native ("/" separators); callers
// turn backslashes into separators first.

#include <cstdint>
#include <string>
#include <vector>

struct PL_FileStatus {
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false;  // only when asked not to follow links
    std::uint64_t size = 0;
    std::uint64_t lastWriteTime = 0;  // 100 ns units since 1601-01-01 UTC
    unsigned permissions = 0;
    std::uint64_t device = 0;  // the file system that holds it
};

// False when the name does not exist or cannot be examined (*error gets errno when given).
bool PL_FileSystem_Status(const std::string& path, PL_FileStatus* status, int* error = nullptr);
bool PL_FileSystem_StatusNoFollow(const std::string& path, PL_FileStatus* status, int* error = nullptr);
bool PL_FileSystem_Exists(const std::string& path);

bool PL_File_SetLastWriteTime(const std::string& path, std::uint64_t fileTime);
bool PL_File_Remove(const std::string& path);
bool PL_File_Rename(const std::string& from, const std::string& to);

// True when the folder exists afterwards (made now or already there).
bool PL_Dir_Create(const std::string& path);
// Removes the folder at path when it is empty; anything else there (a file, a link, a folder that holds
// something) stays. True when an empty folder was removed.
bool PL_Dir_RemoveIfEmpty(const std::string& path);
bool PL_Dir_SetCurrent(const std::string& path);
std::string PL_Dir_Current();
// The names of the regular files directly inside the folder (links are not followed and not listed);
// empty when the folder cannot be read.
std::vector<std::string> PL_Dir_RegularFiles(const std::string& folder);
// The current time in the units of PL_FileStatus::lastWriteTime.
std::uint64_t PL_FileSystem_Now();

// The folder part of a path ("." for a bare name).
std::string PL_FileSystem_FolderOf(const std::string& path);
// Makes renames and creations inside the folder durable.
bool PL_FileSystem_SyncFolder(const std::string& folder);
// The bytes an unprivileged writer may still put on the file system that holds path.
bool PL_FileSystem_FreeBytes(const std::string& path, std::uint64_t* bytes);
// Makes the regular file at path executable by whoever may read it, without following a link at path.
bool PL_File_AddExecute(const std::string& path);
// Makes everything written to the file system that holds path durable, with one call however many files
// were written. On failure errno tells why (EIO: earlier writes were lost on their way to the disk).
bool PL_FileSystem_SyncAll(const std::string& path);

enum class PL_RemoveInsideResult { Removed, Failed };
// Removes folder/parts[0]/.../parts[n-1] (a file, a link or an empty folder) without following a link
// on the way, so the name removed is the one inside the folder. The parts must already be plain names
// (no "", ".", ".." or separators): the caller checks containment.
PL_RemoveInsideResult PL_FileSystem_RemoveInside(const std::string& folder, const std::vector<std::string>& parts);

// The longest name (one path part, in bytes) that the file system holding path takes; a path that does
// not exist yet is asked through its nearest existing folder. 255 when it cannot be asked.
std::size_t PL_FileSystem_NameMax(const std::string& path);
