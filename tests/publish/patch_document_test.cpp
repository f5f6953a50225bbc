// The configuration document a release is published with: fresh, or an existing one brought to the new
// version without losing what the publisher wrote into it.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "publish/patch_document.h"

namespace {

std::string Updated(const std::string& existing, const PL_PatchDocument& document) {
    std::string text, error;
    EXPECT_TRUE(PL_PatchDocument_Update(existing, document, &text, &error)) << error;
    return text;
}

}  // namespace

TEST(PatchDocument, ANewDocumentHoldsOneCrcItemForTheRelease) {
    tinyxml2::XMLDocument xml;
    ASSERT_EQ(xml.Parse(Updated("", {"http://host/game", "v1 & <2>", std::nullopt, {}, {}}).c_str()), tinyxml2::XML_SUCCESS);
    const auto* root = xml.RootElement();
    EXPECT_STREQ(root->Name(), "torrent_config");
    EXPECT_STREQ(root->Attribute("save_dir"), "./");
    const auto* item = root->FirstChildElement("foreground_patch");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->Attribute("crcpatch_url"), "http://host/game/");
    EXPECT_STREQ(item->Attribute("crcversion"), "v1 & <2>") << "values are escaped";
    EXPECT_EQ(item->NextSiblingElement(), nullptr);
}

TEST(PatchDocument, AnExistingDocumentKeepsThePublishersSettings) {
    const std::string existing =
        "<torrent_config save_dir='game/' run_path='bin/game' notice_ver='3'>"
        "<background_patch torrent_url='http://host/hd.torrent'><webseed url='http://seed/'/></background_patch>"
        "<foreground_patch crcpatch_url='http://host/game' crcversion='v1'/>"
        "<foreground_patch crcpatch_url='http://elsewhere/' crcversion='old'/>"
        "<delete_info path='data/old.pak'/>"
        "</torrent_config>";
    tinyxml2::XMLDocument xml;
    ASSERT_EQ(xml.Parse(Updated(existing, {"http://host/game/", "v2", std::nullopt, {}, {}}).c_str()), tinyxml2::XML_SUCCESS);
    const auto* root = xml.RootElement();
    EXPECT_STREQ(root->Attribute("save_dir"), "game/");
    EXPECT_STREQ(root->Attribute("run_path"), "bin/game");
    EXPECT_STREQ(root->Attribute("notice_ver"), "3");
    const auto* ours = root->FirstChildElement("foreground_patch");
    EXPECT_STREQ(ours->Attribute("crcpatch_url"), "http://host/game") << "kept as written";
    EXPECT_STREQ(ours->Attribute("crcversion"), "v2");
    EXPECT_STREQ(ours->NextSiblingElement("foreground_patch")->Attribute("crcversion"), "old");
    EXPECT_NE(root->FirstChildElement("background_patch")->FirstChildElement("webseed"), nullptr);
    EXPECT_NE(root->FirstChildElement("delete_info"), nullptr);

    ASSERT_EQ(xml.Parse(Updated(existing, {"http://new/", "v9", std::string("data/"), {}, {}}).c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(xml.RootElement()->Attribute("save_dir"), "data/") << "an explicit save folder wins";
    const auto* added = xml.RootElement()->FirstChildElement("foreground_patch");
    EXPECT_STREQ(added->Attribute("crcpatch_url"), "http://new/") << "a new base gets its own item, first";
    EXPECT_STREQ(added->Attribute("crcversion"), "v9");
}

TEST(PatchDocument, ADocumentThatIsNotXmlIsLeftAlone) {
    std::string text, error;
    EXPECT_FALSE(PL_PatchDocument_Update("<torrent_config", {"http://host/", "v1", std::nullopt, {}, {}}, &text, &error));
    EXPECT_FALSE(error.empty());
}
