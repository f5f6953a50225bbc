#include "patch/item_fields.h"

#include <algorithm>
#include <array>
#include <climits>
#include <type_traits>

#include <tinyxml2.h>

#include "patch/config_values.h"

namespace {

using I = PL_PatchItem;
using Conv = PL_ConfigConversion;
using Kind = PL_ItemKind;

// A torrent item's further web seeds: direct children with a url attribute.
constexpr const char* kSeedElement = "webseed";
constexpr const char* kSeedUrl = "url";

// A torrent item started "1 in N" runs takes part; anything below 1 in 10 is raised to it.
constexpr int kMinRandomStart = 10;

constexpr PL_ItemField markerRow(const char* attribute, const char* name, std::string I::*member, Kind kind) {
    return {attribute, name, member, Conv::Utf8Text, kind, true, INT_MIN};
}
constexpr PL_ItemField textRow(const char* attribute, const char* name, std::string I::*member, Kind kind) {
    return {attribute, name, member, Conv::Utf8Text, kind, false, INT_MIN};
}
constexpr PL_ItemField intRow(const char* attribute, const char* name, int I::*member, Kind kind,
                              int atLeast = INT_MIN) {
    return {attribute, name, member, Conv::Int, kind, false, atLeast};
}
constexpr PL_ItemField seedRow(const char* attribute, const char* name, std::vector<std::string> I::*member) {
    return {attribute, name, member, Conv::RawText, Kind::Torrent, false, INT_MIN};
}

const std::array kFields = {
    markerRow("torrent_url", "torrentUrl", &I::torrentUrl, Kind::Torrent),
    intRow("random_start", "randomStart", &I::randomStart, Kind::Torrent, kMinRandomStart),
    seedRow("webseed_url", "webSeedUrls", &I::webSeedUrls),
    intRow("webseed_trigger_time", "webSeedTriggerTime", &I::webSeedTriggerTime, Kind::Torrent),
    intRow("webseed_trigger_bandwidth", "webSeedTriggerBandwidth", &I::webSeedTriggerBandwidth, Kind::Torrent),
    markerRow("crcpatch_url", "crcPatchUrl", &I::crcPatchUrl, Kind::Crc),
    textRow("crcversion", "crcVersion", &I::crcVersion, Kind::Crc),
};

std::string convertText(Conv conversion, const char* text) {
    return conversion == Conv::RawText ? std::string(text) : PL_ConfigValue_Utf8Text(text);
}

bool isDefault(const PL_ItemField& field, const PL_PatchItem& item) {
    static const PL_PatchItem fresh;
    return std::visit([&](auto member) { return item.*member == fresh.*member; }, field.member);
}

}  // namespace

std::span<const PL_ItemField> PL_ItemFields() { return kFields; }

const PL_ItemField& PL_ItemField_Marker(PL_ItemKind kind) {
    return *std::find_if(kFields.begin(), kFields.end(),
                         [&](const PL_ItemField& field) { return field.marksItem && field.kind == kind; });
}

const char* PL_ItemAttribute(PL_ItemMember member) {
    return std::find_if(kFields.begin(), kFields.end(),
                        [&](const PL_ItemField& field) { return field.member == member; })
        ->attribute;
}

void PL_ItemField_Read(const PL_ItemField& field, const char* text, PL_PatchItem& item) {
    if (!text) {
        return;
    }
    std::visit(
        [&](auto member) {
            auto& out = item.*member;
            using T = std::remove_reference_t<decltype(out)>;
            if constexpr (std::is_same_v<T, int>) {
                out = std::max(PL_ConfigValue_Int(text), field.atLeast);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out = convertText(field.conversion, text);
            } else {
                out.push_back(convertText(field.conversion, text));
            }
        },
        field.member);
}

std::string PL_ItemField_Show(const PL_ItemField& field, const PL_PatchItem& item) {
    return std::visit(
        [&](auto member) -> std::string {
            const auto& value = item.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, int>) {
                return std::to_string(value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else {
                std::string text;
                for (const std::string& entry : value) text += (text.empty() ? "" : " ") + entry;
                return text;
            }
        },
        field.member);
}

PL_PatchItem PL_PatchItem_Read(const tinyxml2::XMLElement* element, PL_ItemKind kind) {
    PL_PatchItem item;
    for (const PL_ItemField& field : kFields) {
        if (field.kind == kind) PL_ItemField_Read(field, element->Attribute(field.attribute), item);
    }
    if (kind != Kind::Torrent) {
        return item;
    }
    for (const tinyxml2::XMLElement* seed = element->FirstChildElement(kSeedElement); seed;
         seed = seed->NextSiblingElement(kSeedElement)) {
        if (const char* url = seed->Attribute(kSeedUrl)) {
            item.webSeedUrls.emplace_back(url);
        }
    }
    return item;
}

void PL_PatchItem_Write(const PL_PatchItem& item, PL_ItemKind kind, tinyxml2::XMLElement* element) {
    for (const PL_ItemField& field : kFields) {
        if (field.kind != kind || (!field.marksItem && isDefault(field, item))) {
            continue;
        }
        std::visit(
            [&](auto member) {
                const auto& value = item.*member;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                    element->SetAttribute(field.attribute, value.front().c_str());
                    for (std::size_t i = 1; i < value.size(); ++i) {
                        tinyxml2::XMLElement* seed = element->InsertNewChildElement(kSeedElement);
                        seed->SetAttribute(kSeedUrl, value[i].c_str());
                    }
                } else {
                    element->SetAttribute(field.attribute, PL_ItemField_Show(field, item).c_str());
                }
            },
            field.member);
    }
}

void PL_PatchItem_Remove(PL_ItemKind kind, tinyxml2::XMLElement* element) {
    for (const PL_ItemField& field : kFields) {
        if (field.kind == kind) element->DeleteAttribute(field.attribute);
    }
    if (kind != Kind::Torrent) {
        return;
    }
    while (tinyxml2::XMLElement* seed = element->FirstChildElement(kSeedElement)) {
        element->DeleteChild(seed);
    }
}
