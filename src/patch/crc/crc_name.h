#pragma once
// Names from a CRC list come from a server and must never leave the save folder they are relative to:
// an absolute name, a drive-qualified name and a name with a ".." component are refused. Whether a name
// passes through a symbolic link is a question for the file system at write time, not for this check.

#include <string_view>
#include <vector>

#include "base/message_list.h"
#include "patch/crc/crc_entry.h"

// Whether the name (either separator) stays inside the folder it is relative to.
bool PL_CrcName_IsContained(std::string_view name);

// Checks every entry's name. Each refused name adds the line CRC_NAME_OUTSIDE_FOLDER with the name
// (level 2) to messages (optional). True when every name is contained.
bool PL_CrcList_CheckNames(const std::vector<PL_CrcEntry>& entries, PL_MessageList* messages);
