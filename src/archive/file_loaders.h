#pragma once
// Loading a deployment file's bytes from disk, from the archive appended to the executable, or from
// the archive with disk as fallback. Failures add one level-2 line to the (optional) list. Names come
// from deployment files that may have been written on Windows: a backslash in them separates folders,
// on disk and in the archive alike.

#include <string>

class PL_MessageList;

bool PL_File_LoadFromDisk(const std::string& path, std::string& bytes, PL_MessageList* list);
bool PL_File_LoadFromSfxZip(const std::string& name, std::string& bytes, PL_MessageList* list);
// Archive first, then disk.
bool PL_File_Load(const std::string& name, std::string& bytes, PL_MessageList* list);

// The file whose appended archive the loaders read: the running executable unless a test or tool
// named another one ("" restores the default).
void PL_File_SetSfxArchivePath(const std::string& path);
std::string PL_File_SfxArchivePath();
