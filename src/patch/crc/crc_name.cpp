#include "patch/crc/crc_name.h"

#include "base/path.h"

bool PL_CrcName_IsContained(std::string_view name) { return PL_Path_IsContainedRelative(name); }

bool PL_CrcList_CheckNames(const std::vector<PL_CrcEntry>& entries, PL_MessageList* messages) {
    bool allContained = true;
    for (const PL_CrcEntry& entry : entries) {
        if (PL_CrcName_IsContained(entry.name)) {
            continue;
        }
        allContained = false;
        if (messages) {
            messages->AddKeyFormat(kPL_MessageError, "CRC_NAME_OUTSIDE_FOLDER", entry.name);
        }
    }
    return allContained;
}
