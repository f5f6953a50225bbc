/*
 * Answers path questions through std::filesystem: resolving and folder creation consult the disk,
 * while containment and relation compare the components of the text alone.
 */
#include "platform/file_paths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string PL_Path_Resolved(const std::string& path) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path, error).lexically_normal().string() : full.string();
}

// For the folder itself the relative path is ".", which counts as inside; an empty one, as between
// an absolute and a relative path, does not.
bool PL_Path_IsInside(const std::string& path, const std::string& folder) {
    const fs::path relative = fs::path(path).lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::string PL_Path_RelativeTo(const std::string& path, const std::string& folder) {
    return fs::path(path).lexically_relative(folder).string();
}

bool PL_Dir_CreateAll(const std::string& path, int* error) {
    std::error_code code;
    fs::create_directories(path, code);
    if (error) *error = code.value();
    return !code;
}
