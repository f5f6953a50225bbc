#pragma once
// The URL settings file: where the local and remote patch configurations and the string table are.

#include <string>
#include <string_view>

#include "launch/launcher_hand_over.h"

class PL_MessageList;

constexpr const char* kPL_UrlSettingsFileName = "Swarmfix.url.xml";

struct PL_UrlSettings {
    std::string localConfigPath;
    std::string remoteConfigPath;
    std::string languagePath;
    // Optional attributes launcherMarker, handOverNumber, handOverDigit; a value without its form
    // fails the load.
    PL_LauncherHandOver handOver;
    // Optional: minisign's base64 public-key line. With it, a self-update starts or installs only
    // patcher files signed by that key.
    std::string updatePublicKey;
};

// Reads prefix + "Swarmfix.url.xml" (disk first, then the appended archive). Each path is stored as
// soon as it is read, so a failure on a later attribute keeps the earlier ones.
bool PL_Settings_LoadUrlFile(const std::string& prefix, PL_UrlSettings& settings, PL_MessageList* list);
// The parsing steps alone, on bytes already read (path only names the file in messages).
bool PL_Settings_ParseUrlFile(std::string_view bytes, const std::string& path, PL_UrlSettings& settings,
                              PL_MessageList* list);
