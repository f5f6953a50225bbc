/*
 * Edits the patcher's XML configuration document so that its items point at a newly published
 * release, and reads back which versions it points at now. PL_PatchDocument_Update loads or
 * creates the document, settles the torrent item first and the CRC item second, then handles
 * deletions and the patcher's own attributes before printing the result. SOutFolder decides which
 * items belong to the out folder being published, and items that point elsewhere are left alone by
 * the item steps. Notes on the changes are gathered along the way and handed over only on success.
 */
#include "publish/patch_document.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "patch/item_fields.h"
#include "publish/document_deletions.h"
#include "publish/release_torrent.h"

namespace {

// The order matters: Items lists foreground items before background ones, so a foreground item is
// the one kept when several belong to this folder, wherever it stands in the document.
constexpr const char* kItemKinds[] = {"foreground_patch", "background_patch"};

std::string WithSlash(std::string url) {
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url;
}

struct SUrl {
    std::string server;  // host and port, in small letters
    std::string path;    // from the "/" after the server to the query, with a trailing "/"
};

SUrl ParseUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t serverStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t pathStart = std::min(url.find('/', serverStart), url.size());
    SUrl parsed;
    for (std::size_t i = serverStart; i < pathStart; ++i) {
        parsed.server += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    }
    parsed.path = WithSlash(url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart));
    return parsed;
}

// Which items of a document point at the out folder being published.
class SOutFolder {
public:
    explicit SOutFolder(const PL_PatchDocument& document)
        : m_base(ParseUrl(document.baseUrl)), m_releases(document.releases.begin(), document.releases.end()) {}

    bool IsOurCrcItem(const tinyxml2::XMLElement* item) const {
        const char* url = item->Attribute(PL_ItemAttribute(&PL_PatchItem::crcPatchUrl));
        const char* version = item->Attribute(PL_ItemAttribute(&PL_PatchItem::crcVersion));
        return url != nullptr && IsOurs(ParseUrl(url), version != nullptr ? version : "");
    }

    // The release folder a torrent item of this out folder points at ("<base path><version>/game.torrent"),
    // or empty when it points elsewhere.
    std::string OurTorrentVersion(const tinyxml2::XMLElement* item) const {
        const char* url = item->Attribute(PL_ItemAttribute(&PL_PatchItem::torrentUrl));
        if (url == nullptr) {
            return {};
        }
        SUrl parsed = ParseUrl(url);
        // ParseUrl ends every path with "/", which is taken off again so that the path can be
        // compared with the file name at its end.
        parsed.path.pop_back();
        const std::string tail = std::string("/") + kPL_ReleaseTorrentName + ".torrent";
        const std::string& path = parsed.path;
        // The length check comes first: it rules out an empty version and keeps the subtraction in
        // the tail comparison from wrapping below zero.
        if (path.size() <= m_base.path.size() + tail.size() || path.rfind(m_base.path, 0) != 0 ||
            path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
            return {};
        }
        // With base path "/patch/" (7 characters) and tail "/game.torrent" (13), the 23 characters
        // of "/patch/1.2/game.torrent" leave 3 from position 7, "1.2". A "/" within that part
        // means a deeper folder, which is not a release of this one.
        const std::string version = path.substr(m_base.path.size(), path.size() - m_base.path.size() - tail.size());
        parsed.path = m_base.path;
        return version.find('/') == std::string::npos && IsOurs(parsed, version) ? version : std::string();
    }

private:
    bool IsOurs(const SUrl& url, const std::string& version) const {
        // The path must match in either case. A different server is accepted only when the version
        // is one of the document's known releases, so items still naming another host for the same
        // folder are found and can be moved.
        return url.path == m_base.path && (url.server == m_base.server || m_releases.count(version) > 0);
    }

    SUrl m_base;
    std::set<std::string> m_releases;
};

std::string Attribute(const tinyxml2::XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

// The items are gathered into a list before anything is changed, because the callers may delete an
// element, and a walk along its siblings could not continue from there.
std::vector<tinyxml2::XMLElement*> Items(tinyxml2::XMLElement* root) {
    std::vector<tinyxml2::XMLElement*> items;
    for (const char* kind : kItemKinds) {
        for (auto* item = root->FirstChildElement(kind); item != nullptr; item = item->NextSiblingElement(kind)) {
            items.push_back(item);
        }
    }
    return items;
}

// Takes the CRC source (or the torrent source) out of an item; an item left with neither goes.
void RemoveSource(tinyxml2::XMLElement* item, PL_ItemKind kind) {
    const PL_ItemKind other = kind == PL_ItemKind::Crc ? PL_ItemKind::Torrent : PL_ItemKind::Crc;
    // The marker attribute of the other kind tells whether the item still has a second source.
    // When it does not, the element is deleted and the caller's pointer must not be used again.
    if (item->Attribute(PL_ItemField_Marker(other).attribute) == nullptr) {
        item->Parent()->DeleteChild(item);
    } else {
        PL_PatchItem_Remove(kind, item);
    }
}

// A new item, first among the root's children.
void AddItem(tinyxml2::XMLElement* root, const PL_PatchItem& item, PL_ItemKind kind) {
    // The element has to be created by the root's own document, since tinyxml2 inserts only nodes
    // that belong to the same document.
    auto* element = root->GetDocument()->NewElement("foreground_patch");
    PL_PatchItem_Write(item, kind, element);
    root->InsertFirstChild(element);
}

// Moves the first CRC item of this out folder to the release and removes the others; false when none was
// there.
bool SetCrcItem(tinyxml2::XMLElement* root, const SOutFolder& out, const std::string& base, const std::string& version,
                std::vector<std::string>& notes) {
    bool found = false;
    for (auto* item : Items(root)) {
        if (!out.IsOurCrcItem(item)) {
            continue;
        }
        const std::string url = Attribute(item, PL_ItemAttribute(&PL_PatchItem::crcPatchUrl));
        // Built as a copy before any edit, because the note must show the old address and version
        // after the attributes are overwritten or the item is gone.
        const std::string was = url + " " + Attribute(item, PL_ItemAttribute(&PL_PatchItem::crcVersion));
        if (found) {
            notes.push_back("removed the CRC item " + was + ": the document keeps one CRC item for this folder");
            RemoveSource(item, PL_ItemKind::Crc);
            continue;
        }
        found = true;
        // An address that lacks only the trailing "/" counts as unchanged and is left as written.
        // The version below is set in any case.
        if (WithSlash(url) != base) {
            notes.push_back("the CRC item " + was + " now points at " + base + " " + version);
            item->SetAttribute(PL_ItemAttribute(&PL_PatchItem::crcPatchUrl), base.c_str());
        }
        item->SetAttribute(PL_ItemAttribute(&PL_PatchItem::crcVersion), version.c_str());
    }
    return found;
}

// Moves the first torrent item of this out folder to the release's torrent and removes the others; with
// no torrent for the release, removes them all. False when none was there.
bool SetTorrentItem(tinyxml2::XMLElement* root, const SOutFolder& out, const PL_PatchDocument& document,
                    std::vector<std::string>& notes) {
    const bool offered = !document.torrentUrl.empty();
    bool found = false;
    for (auto* item : Items(root)) {
        if (out.OurTorrentVersion(item).empty()) {
            continue;
        }
        const std::string url = Attribute(item, PL_ItemAttribute(&PL_PatchItem::torrentUrl));
        // Without a torrent for this release every matching item loses its torrent source; with
        // one, only those after the first do. An item that also carries a CRC source stays in the
        // document for SetCrcItem.
        if (!offered || found) {
            notes.push_back("removed the torrent item " + url +
                            (offered ? ": the document keeps one torrent item for this folder"
                                     : ": this release has no torrent (publish with --torrent to offer one)"));
            RemoveSource(item, PL_ItemKind::Torrent);
            continue;
        }
        found = true;
        item->SetAttribute(PL_ItemAttribute(&PL_PatchItem::torrentUrl), document.torrentUrl.c_str());
        item->SetAttribute(PL_ItemAttribute(&PL_PatchItem::webSeedUrls), document.seedUrl.c_str());
    }
    return found;
}

void SetPatcher(tinyxml2::XMLElement* root, const PL_DocumentPatcher& patcher) {
    // Eight hex digits and the closing zero; %08x pads on the left, so 0x1a2b becomes "00001a2b".
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", patcher.crc);
    root->SetAttribute("new_patcher_url", patcher.url.c_str());
    root->SetAttribute("new_patcher_crc32", crc);
    const char* current = root->Attribute("cur_patcher_path");
    // A path already in the document wins over the patcher's name. The new path is derived from it
    // only when absent, so "patcher.exe" gives "patcher.exe.new" and a path set by hand is kept.
    const std::string currentPath = current != nullptr ? current : patcher.name;
    root->SetAttribute("cur_patcher_path", currentPath.c_str());
    if (root->Attribute("new_patcher_path") == nullptr) {
        root->SetAttribute("new_patcher_path", (currentPath + ".new").c_str());
    }
}

// Parses the existing document, or starts a new one; false (with *error) when it is not XML.
bool Load(tinyxml2::XMLDocument& xml, const std::string& existing, const PL_PatchDocument& document,
          std::string* error) {
    // Empty text means there is no document yet, which is not an error. On success the document
    // has a root element in either case, and the callers use it without checking.
    if (existing.empty()) {
        xml.InsertEndChild(xml.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
        auto* root = xml.NewElement("torrent_config");
        root->SetAttribute("save_dir", document.saveDir.value_or("./").c_str());
        xml.InsertEndChild(root);
        return true;
    }
    if (xml.Parse(existing.data(), existing.size()) != tinyxml2::XML_SUCCESS || xml.RootElement() == nullptr) {
        if (error) {
            *error = std::string("is not a configuration document the patcher can read (") + xml.ErrorStr() + ")";
        }
        return false;
    }
    return true;
}

}  // namespace

bool PL_PatchDocument_Update(const std::string& existing, const PL_PatchDocument& document, std::string* text,
                             std::string* error, std::vector<std::string>* notes) {
    tinyxml2::XMLDocument xml;
    if (!Load(xml, existing, document, error)) {
        return false;
    }
    const std::string base = WithSlash(document.baseUrl);
    const SOutFolder out(document);
    std::vector<std::string> changes;
    tinyxml2::XMLElement* root = xml.RootElement();
    // An existing document keeps its save_dir unless the caller gives one.
    if (document.saveDir) {
        root->SetAttribute("save_dir", document.saveDir->c_str());
    }
    const bool torrent = !document.torrentUrl.empty();
    // SetTorrentItem must run even when no torrent is offered, since it also removes outdated
    // torrent items; hence it stands first in the condition.
    if (!SetTorrentItem(root, out, document, changes) && torrent) {
        PL_PatchItem item;
        item.torrentUrl = document.torrentUrl;
        item.webSeedUrls = {document.seedUrl};
        item.webSeedTriggerTime = 0;
        AddItem(root, item, PL_ItemKind::Torrent);
    }
    const bool moved = SetCrcItem(root, out, base, document.version, changes);
    // A CRC item is created only when there was none to move and no torrent is offered. A document
    // that has just a torrent item for this folder therefore does not gain a CRC item beside it.
    if (!moved && !torrent) {
        PL_PatchItem item;
        item.crcPatchUrl = base;
        item.crcVersion = document.version;
        AddItem(root, item, PL_ItemKind::Crc);
    }
    if (moved || !torrent) {
        changes.push_back("players are sent to " + base + " " + document.version +
                          " by the document's one CRC item for this folder");
    }
    PL_DocumentDeletions_Update(root, document.listed, document.removed, changes);
    if (document.patcher) {
        SetPatcher(root, *document.patcher);
    }
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    *text = printer.CStr();
    // The notes are appended to what the caller already has, and the caller may pass null. When
    // loading fails, neither text nor notes is touched.
    if (notes) {
        notes->insert(notes->end(), changes.begin(), changes.end());
    }
    return true;
}

std::vector<std::string> PL_PatchDocument_CurrentVersions(const std::string& existing,
                                                          const PL_PatchDocument& document) {
    tinyxml2::XMLDocument xml;
    std::vector<std::string> versions;
    // A document that cannot be parsed gives the same empty result as no document; the null error
    // means the reason is not passed on.
    if (existing.empty() || !Load(xml, existing, document, nullptr)) {
        return versions;
    }
    const SOutFolder out(document);
    for (auto* item : Items(xml.RootElement())) {
        // An item with both sources adds two entries, so the same version can appear twice. A CRC
        // item without a version attribute adds an empty string.
        if (out.IsOurCrcItem(item)) {
            versions.push_back(Attribute(item, PL_ItemAttribute(&PL_PatchItem::crcVersion)));
        }
        const std::string version = out.OurTorrentVersion(item);
        if (!version.empty()) {
            versions.push_back(version);
        }
    }
    return versions;
}
