#pragma once
// The attributes of a patch item element (foreground_patch, background_patch), declared once, as the
// root attributes are in patch/config_fields.h. Each row names the attribute, the item member it fills,
// how its text converts and which kind of item it belongs to. The parser, the publishers' page test and
// the publisher's document writer all follow this table; a new attribute is one new row.

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "patch/config_fields.h"
#include "patch/patch_config.h"

namespace tinyxml2 {
class XMLElement;
}

// The two items one element may give. An element with both markers gives both, in this order.
enum class PL_ItemKind { Torrent, Crc };
inline constexpr PL_ItemKind kPL_ItemKinds[] = {PL_ItemKind::Torrent, PL_ItemKind::Crc};

using PL_ItemMember =
    std::variant<int PL_PatchItem::*, std::string PL_PatchItem::*, std::vector<std::string> PL_PatchItem::*>;

struct PL_ItemField {
    const char* attribute;
    const char* memberName;
    PL_ItemMember member;
    PL_ConfigConversion conversion;  // Int, Utf8Text or RawText; a list member gains one entry
    PL_ItemKind kind;
    bool marksItem;  // the attribute's presence makes the element an item of its kind
    int atLeast;     // integer rows: a present value below this counts as this
};

// Every item attribute, in the order the parser reads them.
std::span<const PL_ItemField> PL_ItemFields();
// The row whose presence makes an element an item of the kind.
const PL_ItemField& PL_ItemField_Marker(PL_ItemKind kind);
// The attribute of the row that fills member; every member of PL_PatchItem has one row.
const char* PL_ItemAttribute(PL_ItemMember member);

// Converts an attribute's text into the row's member; text is null when the attribute is absent.
void PL_ItemField_Read(const PL_ItemField& field, const char* text, PL_PatchItem& item);
// The member's value as readable text, for test output.
std::string PL_ItemField_Show(const PL_ItemField& field, const PL_PatchItem& item);

// The item of the kind an element describes (the caller has seen the kind's marker). A torrent item's
// web seeds are its webseed_url attribute followed by the url of each direct webseed child.
PL_PatchItem PL_PatchItem_Read(const tinyxml2::XMLElement* element, PL_ItemKind kind);
// Writes the kind's attributes of item into element so that PL_PatchItem_Read gives item back: the
// marker always, the other rows where they differ from a fresh item's; web seeds after the first become
// webseed children.
void PL_PatchItem_Write(const PL_PatchItem& item, PL_ItemKind kind, tinyxml2::XMLElement* element);
// Takes the kind's attributes (and, for a torrent, its webseed children) out of element.
void PL_PatchItem_Remove(PL_ItemKind kind, tinyxml2::XMLElement* element);
