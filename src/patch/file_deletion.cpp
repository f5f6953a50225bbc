#include "patch/file_deletion.h"

#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "platform/file_system.h"

PL_DeletionResult PL_DeleteInsideFolder(const std::string& folder, const std::string& relative) {
    if (!PL_Path_IsContainedRelative(relative)) {
        return PL_DeletionResult::Refused;
    }
    std::string normalized = relative;
    PL_Path_ToForwardSlashes(normalized);
    std::vector<std::string> parts;
    PL_Str_Split(normalized, "/", parts);
    std::erase_if(parts, [](const std::string& p) { return p.empty() || p == "."; });
    if (parts.empty()) {
        return PL_DeletionResult::Refused;
    }
    return PL_FileSystem_RemoveInside(folder, parts) == PL_RemoveInsideResult::Removed ? PL_DeletionResult::Deleted
                                                                                       : PL_DeletionResult::Failed;
}
