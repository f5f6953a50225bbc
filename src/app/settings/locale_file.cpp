// Loading the string table file into the process-wide locale table.

#include <tinyxml2.h>

#include "app/settings/locale_file.h"
#include "archive/file_loaders.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace {
// Keys and texts keep only their well-formed UTF-8 prefix.
std::string decode(const char* text) {
    return PL_Utf16ToUtf8(PL_Utf8ToUtf16(text, std::char_traits<char>::length(text)));
}
}  // namespace

bool PL_LocaleFile_Load(PL_MessageList* list, const std::string& path) {
    if (list) list->AddFormat(kPL_MessageProgress, "Loading language file (path='%s')", path);

    std::string bytes;
    // The archive is tried before the disk, so a table packed with the program wins over a file of
    // the same name in the folder.
    if (!PL_File_Load(path, bytes, list)) {
        // The string table is what is missing, so this line names the places it was looked for.
        if (list) {
            list->AddFormat(kPL_MessageError,
                            "Cannot find language file (looked for '%s' in the archive of '%s' and in the folder '%s')",
                            path, PL_File_SfxArchivePath(), PL_Dir_Current());
        }
        return false;
    }
    if (!PL_LocaleFile_Parse(bytes, list)) {
        // PL_LocaleFile_Parse knows only the bytes, so the path follows here as a second line
        // after the cause.
        if (list) list->AddFormat(kPL_MessageError, "Language file: %s", path);
        return false;
    }
    return true;
}

// Each failing return comes before the first Insert, so a rejected document leaves the locale
// table as it was. Empty input already fails in the XML parser.
bool PL_LocaleFile_Parse(std::string_view bytes, PL_MessageList* list) {
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        if (list) list->AddLine("Error while parsing XML", kPL_MessageError);
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (!root) {
        if (list) list->AddLine("No first element in XML", kPL_MessageError);
        return false;
    }
    // Direct children are taken in document order and other elements are passed over; a root
    // without any string element still succeeds and adds nothing.
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("string"); e; e = e->NextSiblingElement("string")) {
        const char* key = e->Attribute("key");
        const char* text = e->GetText();
        // An element without a key or without text is skipped without a message and does not fail
        // the load.
        if (!key || !text) {
            continue;
        }
        PL_LocaleTable::Insert(decode(key), decode(text));
    }
    return true;
}
