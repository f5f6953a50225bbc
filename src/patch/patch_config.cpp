#include "patch/patch_config.h"

#include <tinyxml2.h>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "patch/config_fields.h"
#include "patch/item_fields.h"

namespace {

void readRootAttributes(const tinyxml2::XMLElement* root, PL_PatchConfig& config) {
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        // Fields without an attribute are passed on too, as null, so the field's reader decides
        // what absence means.
        PL_ConfigField_Read(field, root->Attribute(field.attribute), config);
    }
}

}  // namespace

PL_PatchConfig::PL_PatchConfig() : saveDir(PL_LocaleTable::Get("./")) {}

void PL_ParsePatchList(const tinyxml2::XMLElement* root, const char* elementName, std::vector<PL_PatchItem>& list) {
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(elementName); element;
         element = element->NextSiblingElement(elementName)) {
        // One element may describe both kinds of source; the torrent one comes first.
        for (const PL_ItemKind kind : kPL_ItemKinds) {
            if (element->Attribute(PL_ItemField_Marker(kind).attribute)) {
                list.push_back(PL_PatchItem_Read(element, kind));
            }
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
