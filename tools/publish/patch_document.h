#pragma once
// The remote configuration document that points players at a release: a root element with the save
// folder and one foreground CRC item. The patcher joins crcpatch_url and crcversion with a "/" and asks for
// "<that>/crclist" and "<that>/<name>.lz", so the item names the base URL and the release's folder name.

#include <string>

struct PL_PatchDocument {
    std::string baseUrl;  // where the out folder is served; a trailing "/" is added when missing
    std::string version;  // the release's folder name below it
    std::string saveDir = "./";
};

std::string PL_PatchDocument_Text(const PL_PatchDocument& document);
// Escapes the five characters XML gives a meaning inside an attribute value.
std::string PL_Xml_EscapeAttribute(const std::string& value);
