// The patch item table walked as a whole: what the publisher's writer puts into an element is what the
// patcher reads back, kind by kind, and taking one kind out of an element leaves the other whole.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patch/item_fields.h"
#include "patch/patch_config.h"
#include "patch_config_print.h"

namespace {

// An item of the kind in which every row of that kind differs from a fresh item's; the rows of the
// other kind keep the fresh values. Texts hold characters the document must escape.
PL_PatchItem sample(PL_ItemKind kind) {
    PL_PatchItem item;
    int n = 0;
    for (const PL_ItemField& field : PL_ItemFields()) {
        ++n;
        if (field.kind != kind) continue;
        std::visit(
            [&](auto member) {
                auto& out = item.*member;
                using T = std::remove_reference_t<decltype(out)>;
                if constexpr (std::is_same_v<T, int>) {
                    out = 100 + n;  // above every row's floor
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out = std::string(field.attribute) + " & <" + std::to_string(n) + ">";
                } else {
                    out = {"http://seed-1/\"a\"", "http://seed-2/", "http://seed-3/&"};
                }
            },
            field.member);
    }
    return item;
}

std::vector<PL_PatchItem> parseBackground(const std::string& document) {
    std::vector<PL_DeleteInfo> deletions;
    std::vector<PL_PatchItem> foreground, background;
    PL_PatchConfig config;
    EXPECT_TRUE(PL_ParseConfig(document, nullptr, deletions, config, &foreground, &background)) << document;
    EXPECT_TRUE(foreground.empty());
    return background;
}

}  // namespace

TEST(ItemFields, EveryKindReadsBackWhatTheWriterWrites) {
    const PL_PatchItem fresh;
    const PL_PatchItem torrent = sample(PL_ItemKind::Torrent), crc = sample(PL_ItemKind::Crc);
    for (const PL_ItemField& field : PL_ItemFields()) {
        const PL_PatchItem& written = field.kind == PL_ItemKind::Torrent ? torrent : crc;
        EXPECT_NE(PL_ItemField_Show(field, written), PL_ItemField_Show(field, fresh))
            << field.attribute << " sample equals the default";
    }
    struct Case {
        const char* what;
        std::vector<PL_ItemKind> written;  // in this order
        std::vector<PL_ItemKind> removed;
        std::vector<PL_PatchItem> read;
    };
    const Case cases[] = {
        {"a torrent item", {PL_ItemKind::Torrent}, {}, {torrent}},
        {"a CRC item", {PL_ItemKind::Crc}, {}, {crc}},
        {"both, the torrent first whatever the writing order",
         {PL_ItemKind::Crc, PL_ItemKind::Torrent},
         {},
         {torrent, crc}},
        {"both, the torrent taken out", {PL_ItemKind::Torrent, PL_ItemKind::Crc}, {PL_ItemKind::Torrent}, {crc}},
        {"both, the CRC list taken out", {PL_ItemKind::Torrent, PL_ItemKind::Crc}, {PL_ItemKind::Crc}, {torrent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tinyxml2::XMLDocument xml;
        tinyxml2::XMLElement* root = xml.NewElement("torrent_config");
        xml.InsertEndChild(root);
        tinyxml2::XMLElement* element = root->InsertNewChildElement("background_patch");
        for (const PL_ItemKind kind : c.written) {
            PL_PatchItem_Write(kind == PL_ItemKind::Torrent ? torrent : crc, kind, element);
        }
        for (const PL_ItemKind kind : c.removed) PL_PatchItem_Remove(kind, element);
        for (const PL_ItemField& field : PL_ItemFields()) {
            const auto has = [&](const std::vector<PL_ItemKind>& kinds) {
                return std::find(kinds.begin(), kinds.end(), field.kind) != kinds.end();
            };
            EXPECT_EQ(element->Attribute(field.attribute) != nullptr, has(c.written) && !has(c.removed))
                << field.attribute;
        }
        tinyxml2::XMLPrinter printer;
        xml.Print(&printer);
        EXPECT_EQ(parseBackground(printer.CStr()), c.read) << printer.CStr();
    }
}

TEST(ItemFields, TheWriterLeavesOutWhatAFreshItemHasAndKeepsTheMarker) {
    PL_PatchItem item;  // every value the default, the markers empty
    item.webSeedTriggerTime = 0;
    tinyxml2::XMLDocument xml;
    tinyxml2::XMLElement* element = xml.NewElement("foreground_patch");
    xml.InsertEndChild(element);
    PL_PatchItem_Write(item, PL_ItemKind::Torrent, element);
    PL_PatchItem_Write(item, PL_ItemKind::Crc, element);
    tinyxml2::XMLPrinter printer(nullptr, true);
    xml.Print(&printer);
    EXPECT_STREQ(printer.CStr(), "<foreground_patch torrent_url=\"\" webseed_trigger_time=\"0\" crcpatch_url=\"\"/>");
}
