#pragma once
// The self-update's one way into the CRC patcher's object install, so that a change to how objects
// install touches only this file. The patcher executable at url downloads like any object (streamed
// into the CRC patcher's partial folder, continued by a later run), is written beside target (an
// ".lz" object unpacked, unless target is itself named ".lz"; anything else as it is) and checked
// against crc, and only then, once accept agrees with the written file, renamed over target:
// executable, durable, and whole or not there at all. Three attempts, as for every object; an object
// that does not unpack or check is fetched afresh by the next one. A write the disk refuses (the
// partial object's or the new patcher's) ends the install at once and keeps the object: for a full
// disk, a used-up quota or a read-only one a line names the cause and the new patcher's folder
// (CRC_DISK_FULL with what must be freed there, CRC_DISK_QUOTA_FULL, CRC_DISK_READ_ONLY).
//
// Runs on the worker thread; a stop request ends it (Failed, no line).

#include <cstdint>
#include <functional>
#include <string>

class PL_MessageList;
class PL_PatcherContext;

// Larger unpacked sizes announced by an object are refused before anything is written.
constexpr std::uint32_t kPL_PatcherMaxBytes = 1u << 30;

enum class PL_PatcherInstall {
    Installed,
    Failed,   // download, check or write failed; the lines are in the list
    Refused,  // accept said no: nothing was put in place and the download is gone
};

PL_PatcherInstall PL_SelfUpdate_InstallPatcher(PL_PatcherContext& context, const std::string& url,
                                               const std::string& target, std::uint32_t crc,
                                               const std::function<bool(const std::string& file)>& accept,
                                               PL_MessageList* list);
