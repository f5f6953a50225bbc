#include "publish/patch_document.h"

#include <tinyxml2.h>

#include <cstdio>

namespace {

std::string WithSlash(std::string url) {
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url;
}

// Points every CRC item at the base URL to the version; false when no item points there.
bool SetVersion(tinyxml2::XMLElement* root, const std::string& base, const std::string& version) {
    bool found = false;
    for (const char* kind : {"foreground_patch", "background_patch"}) {
        for (auto* item = root->FirstChildElement(kind); item != nullptr; item = item->NextSiblingElement(kind)) {
            const char* url = item->Attribute("crcpatch_url");
            if (url != nullptr && WithSlash(url) == base) {
                item->SetAttribute("crcversion", version.c_str());
                found = true;
            }
        }
    }
    return found;
}

// Moves every torrent item below the base URL to the release's torrent; false when none lies there.
bool SetTorrent(tinyxml2::XMLElement* root, const std::string& base, const PL_PatchDocument& document) {
    bool found = false;
    for (const char* kind : {"foreground_patch", "background_patch"}) {
        for (auto* item = root->FirstChildElement(kind); item != nullptr; item = item->NextSiblingElement(kind)) {
            const char* url = item->Attribute("torrent_url");
            if (url != nullptr && std::string(url).rfind(base, 0) == 0) {
                item->SetAttribute("torrent_url", document.torrentUrl.c_str());
                item->SetAttribute("webseed_url", document.seedUrl.c_str());
                found = true;
            }
        }
    }
    return found;
}

void SetPatcher(tinyxml2::XMLElement* root, const PL_DocumentPatcher& patcher) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", patcher.crc);
    root->SetAttribute("new_patcher_url", patcher.url.c_str());
    root->SetAttribute("new_patcher_crc32", crc);
    const char* current = root->Attribute("cur_patcher_path");
    const std::string currentPath = current != nullptr ? current : patcher.name;
    root->SetAttribute("cur_patcher_path", currentPath.c_str());
    if (root->Attribute("new_patcher_path") == nullptr) {
        root->SetAttribute("new_patcher_path", (currentPath + ".new").c_str());
    }
}

}  // namespace

bool PL_PatchDocument_Update(const std::string& existing, const PL_PatchDocument& document, std::string* text,
                             std::string* error) {
    tinyxml2::XMLDocument xml;
    const std::string base = WithSlash(document.baseUrl);
    if (existing.empty()) {
        xml.InsertEndChild(xml.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
        auto* root = xml.NewElement("torrent_config");
        root->SetAttribute("save_dir", document.saveDir.value_or("./").c_str());
        xml.InsertEndChild(root);
    } else if (xml.Parse(existing.data(), existing.size()) != tinyxml2::XML_SUCCESS || xml.RootElement() == nullptr) {
        if (error) {
            *error = std::string("is not a configuration document the patcher can read (") + xml.ErrorStr() + ")";
        }
        return false;
    }
    tinyxml2::XMLElement* root = xml.RootElement();
    if (document.saveDir) {
        root->SetAttribute("save_dir", document.saveDir->c_str());
    }
    const bool torrent = !document.torrentUrl.empty();
    if (torrent && !SetTorrent(root, base, document)) {
        auto* item = xml.NewElement("foreground_patch");
        item->SetAttribute("torrent_url", document.torrentUrl.c_str());
        item->SetAttribute("webseed_url", document.seedUrl.c_str());
        item->SetAttribute("webseed_trigger_time", 0);
        root->InsertFirstChild(item);
    }
    if (!SetVersion(root, base, document.version) && !torrent) {
        auto* item = xml.NewElement("foreground_patch");
        item->SetAttribute("crcpatch_url", base.c_str());
        item->SetAttribute("crcversion", document.version.c_str());
        root->InsertFirstChild(item);
    }
    if (document.patcher) {
        SetPatcher(root, *document.patcher);
    }
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    *text = printer.CStr();
    return true;
}
