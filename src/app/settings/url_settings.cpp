#include "app/settings/url_settings.h"

#include <tinyxml2.h>

#include "archive/file_loaders.h"
#include "base/message_list.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace {

bool readPath(const tinyxml2::XMLElement* element, const char* attribute, std::string& out, const std::string& path,
              PL_MessageList* list) {
    const char* value = element->Attribute(attribute);
    if (!value) {
        if (list) list->AddFormat(kPL_MessageError, "Cannot find %s setting! (%s)", attribute, path);
        return false;
    }
    out = PL_AnsiToUtf8(value);
    return true;
}

// An optional attribute: absent keeps the default; present, it must have its form.
bool readHandOverValue(const tinyxml2::XMLElement* element, const char* attribute, bool (*valid)(const std::string&),
                       std::string& out, const std::string& path, PL_MessageList* list) {
    const char* value = element->Attribute(attribute);
    if (!value) {
        return true;
    }
    const std::string text = PL_AnsiToUtf8(value);
    // The form is checked on the converted text, the same string that is stored, and out keeps its
    // former value when the check fails.
    if (!valid(text)) {
        if (list) list->AddFormat(kPL_MessageError, "Invalid %s setting '%s'! (%s)", attribute, text, path);
        return false;
    }
    out = text;
    return true;
}

}  // namespace

bool PL_Settings_LoadUrlFile(const std::string& prefix, PL_UrlSettings& settings, PL_MessageList* list) {
    const std::string path = prefix + kPL_UrlSettingsFileName;
    if (list) list->AddFormat(kPL_MessageProgress, "Loading URL setting file (path='%s')", path);

    std::string bytes;
    if (!PL_File_LoadFromDisk(path, bytes, list) && !PL_File_LoadFromSfxZip(path, bytes, list)) {
        if (list) {
            // Before the string table exists, the player's only lead is where the file was looked for.
            list->Clear();
            list->AddFormat(
                kPL_MessageError,
                "URL setting file not found (looked for '%s' in the folder '%s' and in the archive of '%s')", path,
                PL_Dir_Current(), PL_File_SfxArchivePath());
        }
        return false;
    }
    return PL_Settings_ParseUrlFile(bytes, path, settings, list);
}

bool PL_Settings_ParseUrlFile(std::string_view bytes, const std::string& path, PL_UrlSettings& settings,
                              PL_MessageList* list) {
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        if (list) list->AddFormat(kPL_MessageError, "Error while parsing XML (%s)", path);
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (!root) {
        if (list) list->AddFormat(kPL_MessageError, "No first element in XML (%s)", path);
        return false;
    }
    // Read before the paths, so the key is kept even when a required path is missing. Without the
    // attribute the member stays as the caller passed it.
    if (const char* key = root->Attribute("updatePublicKey")) {
        settings.updatePublicKey = key;
    }
    PL_LauncherHandOver& handOver = settings.handOver;
    // The && chain fixes the order and ends at the first failure, so at most one attribute is
    // reported per load.
    return readPath(root, "localConfigPath", settings.localConfigPath, path, list) &&
           readPath(root, "remoteConfigPath", settings.remoteConfigPath, path, list) &&
           readPath(root, "languagePath", settings.languagePath, path, list) &&
           readHandOverValue(root, "launcherMarker", PL_LauncherHandOver_MarkerValid, handOver.marker, path, list) &&
           readHandOverValue(root, "handOverNumber", PL_LauncherHandOver_NumberValid, handOver.number, path, list) &&
           readHandOverValue(root, "handOverDigit", PL_LauncherHandOver_DigitValid, handOver.digit, path, list);
}
