#pragma once
// Paths as the file system sees them: made absolute with links resolved, compared and related by their
// components, and folders made with their parents.

#include <string>

// The absolute, normalised form of a path, with links in its existing folders resolved; the absolute
// normalised form alone when resolving fails.
std::string PL_Path_Resolved(const std::string& path);
// Whether path lies inside folder (or is it), by components: "a/bc" is not inside "a/b".
bool PL_Path_IsInside(const std::string& path, const std::string& folder);
// The path as seen from the folder ("../x/y"), by components; nothing is looked up.
std::string PL_Path_RelativeTo(const std::string& path, const std::string& folder);
// Makes the folder and the folders above it that are missing. True when it exists afterwards; *error
// (optional) is the system's error number otherwise.
bool PL_Dir_CreateAll(const std::string& path, int* error = nullptr);
