#pragma once
// Names from a CRC list come from a server and must never leave the save folder they are relative to:
// an absolute name, a drive-qualified name and a name with a ".." component are refused. Whether a name
// passes through a symbolic link is a question for the file system at write time, not for this check.
//
// A list that names one file twice is refused as well: two installs of one file would race for its
// partial object and its temporary file, and which of the two lines wins would be an accident. Names
// compare as the file system compares them, letter case included ("Data/x" and "data/x" are two
// files here); empty and "." components do not count ("a//b", "./a/b" and "a/b" are one file).

#include <string>
#include <string_view>
#include <vector>

#include "base/message_list.h"
#include "patch/crc/crc_entry.h"
#include "patch/crc/crc_list.h"

// Whether the name (either separator) stays inside the folder it is relative to.
bool PL_CrcName_IsContained(std::string_view name);

// The non-empty "/"-separated pieces of a name, in order.
std::vector<std::string> PL_CrcName_Pieces(std::string_view name);

// The name as the file it names: "/" between its components, without empty or "." components.
std::string PL_CrcName_Canonical(std::string_view name);

// Checks every entry's name. Each refused name adds one level-2 line to messages (optional):
// CRC_NAME_OUTSIDE_FOLDER with the name, or CRC_NAME_TWICE with the name of its second line. True when
// every name is contained and no file is named twice.
bool PL_CrcList_CheckNames(const PL_CrcList& list, PL_MessageList* messages);
bool PL_CrcList_CheckNames(const std::vector<PL_CrcEntry>& entries, PL_MessageList* messages);
