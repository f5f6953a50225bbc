/*
 * Turns a configuration document into records: root attributes go through the field table into the
 * config, child elements become patch items and deletions. PL_ParseConfig drives the other parsers
 * and changes the config and the lists only once the document has parsed and has a root. The
 * parsers append to their lists without clearing them, so a local and a remote document can add to
 * one delete list.
 */
#include "patch/patch_config.h"

#include <algorithm>

#include <tinyxml2.h>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "patch/config_fields.h"
#include "patch/config_values.h"

namespace {

// A torrent item started "1 in N" runs take part; anything below 1 in 10 is raised to it.
constexpr int kMinRandomStart = 10;

void readInt(const tinyxml2::XMLElement* element, const char* name, int& out) {
    // A missing attribute leaves out untouched, so the record's default stays, such as 10 for
    // webSeedTriggerTime.
    if (const char* value = element->Attribute(name)) out = PL_ConfigValue_Int(value);
}

void readUtf8(const tinyxml2::XMLElement* element, const char* name, std::string& out) {
    if (const char* value = element->Attribute(name)) out = PL_ConfigValue_Utf8Text(value);
}

void readRootAttributes(const tinyxml2::XMLElement* root, PL_PatchConfig& config) {
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        // Fields without an attribute are passed on too, as null, so the field's reader decides
        // what absence means.
        PL_ConfigField_Read(field, root->Attribute(field.attribute), config);
    }
}

PL_PatchItem torrentItem(const tinyxml2::XMLElement* element, const char* torrentUrl) {
    PL_PatchItem item;
    item.torrentUrl = PL_ConfigValue_Utf8Text(torrentUrl);
    if (const char* value = element->Attribute("random_start")) {
        // 3 becomes 10 and 25 stays 25; zero and negative values also become 10. Without the
        // attribute randomStart keeps its 0, which the minimum does not touch.
        item.randomStart = std::max(PL_ConfigValue_Int(value), kMinRandomStart);
    }
    if (const char* value = element->Attribute("webseed_url")) {
        // The attribute's URL comes before those of the webseed children, which follow in document
        // order; duplicates are kept.
        item.webSeedUrls.emplace_back(value);
    }
    readInt(element, "webseed_trigger_time", item.webSeedTriggerTime);
    readInt(element, "webseed_trigger_bandwidth", item.webSeedTriggerBandwidth);
    for (const tinyxml2::XMLElement* seed = element->FirstChildElement("webseed"); seed;
         seed = seed->NextSiblingElement("webseed")) {
        if (const char* url = seed->Attribute("url")) {
            item.webSeedUrls.emplace_back(url);
        }
    }
    return item;
}

PL_PatchItem crcItem(const tinyxml2::XMLElement* element, const char* crcPatchUrl) {
    PL_PatchItem item;
    item.crcPatchUrl = PL_ConfigValue_Utf8Text(crcPatchUrl);
    readUtf8(element, "crcversion", item.crcVersion);
    return item;
}

}  // namespace

PL_PatchConfig::PL_PatchConfig() : saveDir(PL_LocaleTable::Get("./")) {}

void PL_ParsePatchList(const tinyxml2::XMLElement* root, const char* elementName, std::vector<PL_PatchItem>& list) {
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(elementName); element;
         element = element->NextSiblingElement(elementName)) {
        // One element may describe both kinds of source; the torrent one comes first.
        if (const char* torrentUrl = element->Attribute("torrent_url")) {
            // An element with both URLs yields two items, which count as two steps of the phase.
            list.push_back(torrentItem(element, torrentUrl));
        }
        if (const char* crcPatchUrl = element->Attribute("crcpatch_url")) {
            list.push_back(crcItem(element, crcPatchUrl));
        }
    }
}

void PL_ParseDeleteInfo(std::vector<PL_DeleteInfo>& deleteList, const tinyxml2::XMLElement* root) {
    for (const tinyxml2::XMLElement* element = root->FirstChildElement("delete_info"); element;
         element = element->NextSiblingElement("delete_info")) {
        const char* path = element->Attribute("path");
        if (!path) {
            continue;
        }
        // Paths are kept as written; the worker decides what it may delete.
        deleteList.push_back(PL_DeleteInfo{path, element->Attribute("after_patch") != nullptr});
    }
}

bool PL_ParseConfig(std::string_view document, PL_MessageList* list, std::vector<PL_DeleteInfo>& deleteList,
                    PL_PatchConfig& config, std::vector<PL_PatchItem>* foreground,
                    std::vector<PL_PatchItem>* background) {
    // Owns the attribute texts the parsers point to and ends with this call, so the records must
    // hold copies.
    tinyxml2::XMLDocument xml;
    if (xml.Parse(document.data(), document.size()) != tinyxml2::XML_SUCCESS) {
        if (list) list->AddLine(PL_LocaleTable::Get("XML_PARSING_ERROR"), kPL_MessageError);
        return false;
    }
    const tinyxml2::XMLElement* root = xml.FirstChildElement();
    // Reached by a document that parses but has no element, for example one with only a comment.
    if (!root) {
        if (list) list->AddLine(PL_LocaleTable::Get("XML_FIRST_ELEMENT_ERROR"), kPL_MessageError);
        return false;
    }
    readRootAttributes(root, config);
    if (foreground) PL_ParsePatchList(root, "foreground_patch", *foreground);
    if (background) PL_ParsePatchList(root, "background_patch", *background);
    PL_ParseDeleteInfo(deleteList, root);
    return true;
}

std::string PL_LocalConfig_Text(std::uint32_t noticeVer) {
    PL_PatchConfig accepted;
    accepted.noticeVer = noticeVer;
    // The table must keep its notice_ver row, since the pointer is used unchecked. Writing through
    // that row keeps name and format in step with the parser.
    const PL_ConfigField* field = PL_ConfigField_Find("notice_ver");
    return "<torrent_config notice_ver='" + PL_ConfigField_Write(*field, accepted) + "'/>";
}
