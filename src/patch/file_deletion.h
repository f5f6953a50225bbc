#pragma once
// Deleting the files a configuration names. Names come from outside, so they must stay inside the
// program folder: absolute names and ".." components are refused, and no symbolic link on the way is
// followed (a link itself is removed like a file).

#include <string>

enum class PL_DeletionResult { Deleted, Refused, Failed };

// Deletes the file, link or empty folder at relative (either separator) inside folder.
PL_DeletionResult PL_DeleteInsideFolder(const std::string& folder, const std::string& relative);
