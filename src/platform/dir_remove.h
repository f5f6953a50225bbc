#pragma once

#include <string>
#include <vector>

class PL_ErrorList;

// Removes a folder and everything in it. Symbolic links are removed as links, never followed, so
// nothing outside the folder is touched. A file without any write permission counts as read-only and
// stays, like everything else that cannot be removed; each failure becomes an entry (code 69) in the
// optional list and the result is still true. A folder that cannot be listed gives false and
// {69, "NO_FILES"}.
bool PL_Dir_RemoveTree(const std::string& folder, PL_ErrorList* errors);
// The same, except that the named files stay (files this process keeps open, such as its logs), and
// with them the folders that hold them; those folders are not failures.
bool PL_Dir_RemoveTreeKeeping(const std::string& folder, const std::vector<std::string>& keepFiles,
                              PL_ErrorList* errors);
