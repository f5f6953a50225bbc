// The configuration document a release is published with: fresh, or an existing one brought to the new
// version without losing what the publisher wrote into it, with one item for the out folder whatever the
// server's spelling, and the delete_info entries for files that left.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "base/message_list.h"
#include "patch/patch_config.h"
#include "publish/document_deletions.h"
#include "publish/patch_document.h"

namespace {

PL_PatchDocument Release(const std::string& baseUrl, const std::string& version,
                         std::optional<std::string> saveDir = std::nullopt) {
    PL_PatchDocument document;
    document.baseUrl = baseUrl;
    document.version = version;
    document.saveDir = std::move(saveDir);
    return document;
}

std::string Updated(const std::string& existing, const PL_PatchDocument& document,
                    std::vector<std::string>* notes = nullptr) {
    std::string text, error;
    EXPECT_TRUE(PL_PatchDocument_Update(existing, document, &text, &error, notes)) << error;
    return text;
}

// The document as the patcher reads it.
struct SRead {
    std::vector<PL_PatchItem> foreground, background;
    std::vector<PL_DeleteInfo> deletions;
};

SRead Read(const std::string& text) {
    SRead read;
    PL_PatchConfig config;
    EXPECT_TRUE(PL_ParseConfig(text, nullptr, read.deletions, config, &read.foreground, &read.background)) << text;
    return read;
}

std::vector<std::string> CrcItems(const SRead& read) {
    std::vector<std::string> items;
    for (const auto* list : {&read.foreground, &read.background}) {
        for (const auto& item : *list) {
            if (!item.crcPatchUrl.empty()) {
                items.push_back(item.crcPatchUrl + " " + item.crcVersion);
            }
        }
    }
    return items;
}

std::vector<std::string> Deleted(const SRead& read) {
    std::vector<std::string> paths;
    for (const auto& entry : read.deletions) {
        paths.push_back(entry.path + (entry.afterPatch ? " (after)" : ""));
    }
    return paths;
}

}  // namespace

TEST(PatchDocument, ANewDocumentHoldsOneCrcItemForTheRelease) {
    tinyxml2::XMLDocument xml;
    std::vector<std::string> notes;
    ASSERT_EQ(xml.Parse(Updated("", Release("http://host/game", "v1 & <2>"), &notes).c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(notes,
              std::vector<std::string>{
                  "players are sent to http://host/game/ v1 & <2> by the document's one CRC item for this folder"});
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
    ASSERT_EQ(xml.Parse(Updated(existing, Release("http://host/game/", "v2")).c_str()), tinyxml2::XML_SUCCESS);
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

    ASSERT_EQ(xml.Parse(Updated(existing, Release("http://new/", "v9", "data/")).c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(xml.RootElement()->Attribute("save_dir"), "data/") << "an explicit save folder wins";
    const auto* added = xml.RootElement()->FirstChildElement("foreground_patch");
    EXPECT_STREQ(added->Attribute("crcpatch_url"), "http://new/") << "a new base gets its own item, first";
    EXPECT_STREQ(added->Attribute("crcversion"), "v9");
}

// Two CRC items for one out folder make the patcher install both releases, one over the other, at every
// start; the publisher keeps one whatever the server is called.
TEST(PatchDocument, OneCrcItemForTheOutFolderWhateverTheServersSpelling) {
    const std::string dlc = "<foreground_patch crcpatch_url='http://dlc.example.com/game/' crcversion='d7'/>";
    struct Case {
        std::string was;      // crcpatch_url of the item already there
        std::string version;  // its crcversion
        bool replaced;        // whether the new release replaces it
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/game/", "v1", true},
        {"http://localhost:8080/game", "unknown", true},  // the same URL is ours whatever its version
        {"https://LOCALHOST/game/", "v1", true},
        {"http://patch.example.com:81/game/", "v1", true},
        {"http://patch.example.com/game/", "v0", false},  // another server, a version not in the folder
        {"http://127.0.0.1:8080/other/", "v1", false},    // another path
        {"http://127.0.0.1:8080/game/v1/", "v1", false},
    };
    for (const Case& c : cases) {
        const std::string existing = "<torrent_config><background_patch crcpatch_url='" + c.was + "' crcversion='" +
                                     c.version + "'/>" + dlc + "</torrent_config>";
        PL_PatchDocument release = Release("http://localhost:8080/game", "v2");
        release.releases = {"v1", "v2"};
        std::vector<std::string> notes;
        const SRead read = Read(Updated(existing, release, &notes));
        std::vector<std::string> expected = {"http://localhost:8080/game/ v2", "http://dlc.example.com/game/ d7"};
        if (c.replaced) {
            // An item whose URL is the base URL without its "/" keeps it as written.
            const bool same = c.was == "http://localhost:8080/game";
            expected = {"http://dlc.example.com/game/ d7", (same ? c.was : "http://localhost:8080/game/") + " v2"};
            // The publisher's own choice of list stays: the item was a background one.
            EXPECT_EQ(read.background.size(), 1u) << c.was;
        } else {
            expected.push_back(c.was + " " + c.version);
        }
        EXPECT_EQ(CrcItems(read), expected) << c.was;
        const bool told = notes.size() > 1 && notes[0].find(c.was) != std::string::npos;
        EXPECT_EQ(told, c.replaced && c.was != "http://localhost:8080/game") << c.was << ": the publisher is told";
    }

    // Several items of the folder become one; an element that also carries a torrent keeps it.
    const std::string twice =
        "<torrent_config>"
        "<foreground_patch crcpatch_url='http://127.0.0.1/game/' crcversion='v1'/>"
        "<foreground_patch torrent_url='http://host/hd.torrent' crcpatch_url='http://localhost/game/' "
        "crcversion='v1'/>"
        "<background_patch crcpatch_url='http://localhost/game/' crcversion='v1'/>"
        "</torrent_config>";
    PL_PatchDocument release = Release("http://localhost/game/", "v2");
    release.releases = {"v1"};
    std::vector<std::string> notes;
    const SRead read = Read(Updated(twice, release, &notes));
    EXPECT_EQ(CrcItems(read), std::vector<std::string>{"http://localhost/game/ v2"});
    ASSERT_EQ(read.foreground.size(), 2u);
    EXPECT_EQ(read.foreground[1].torrentUrl, "http://host/hd.torrent");
    EXPECT_TRUE(read.background.empty());
    EXPECT_EQ(notes.size(), 4u) << "one moved, two removed, and where players go";
}

TEST(PatchDocument, ATorrentItemOfTheFolderGoesWithAReleaseThatHasNoTorrent) {
    const std::string existing = "<torrent_config>"
                                 "<foreground_patch torrent_url='http://127.0.0.1/game/v1/game.torrent' "
                                 "webseed_url='http://127.0.0.1/game/v1/seed/'/>"
                                 "<background_patch torrent_url='http://127.0.0.1/game/hd/1/game.torrent'/>"
                                 "</torrent_config>";
    PL_PatchDocument release = Release("http://localhost/game", "v2");
    release.releases = {"v1"};
    std::vector<std::string> notes;
    SRead read = Read(Updated(existing, release, &notes));
    ASSERT_EQ(read.foreground.size(), 1u);
    EXPECT_EQ(read.foreground[0].crcVersion, "v2");
    EXPECT_TRUE(read.foreground[0].torrentUrl.empty()) << "the release of v1 would come back at every start";
    ASSERT_EQ(read.background.size(), 1u) << "a torrent of another folder stays";
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("--torrent"), std::string::npos) << notes[0];

    release.torrentUrl = "http://localhost/game/v2/game.torrent";
    release.seedUrl = "http://localhost/game/v2/seed/";
    EXPECT_EQ(PL_PatchDocument_CurrentVersions(existing, release), std::vector<std::string>{"v1"});
    read = Read(Updated(existing, release));
    ASSERT_EQ(read.foreground.size(), 1u);
    EXPECT_EQ(read.foreground[0].torrentUrl, release.torrentUrl);
    EXPECT_TRUE(read.foreground[0].crcPatchUrl.empty());
}

TEST(PatchDocument, FilesThatLeftTheReleaseAreDeletedBeforeThePatch) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> earlier;
        std::vector<std::string> removed;
    };
    const std::vector<std::string> listed = {"bin/game", "data/x", "readme.txt"};
    const Case cases[] = {
        {"nothing left", {{"bin/game", "readme.txt"}}, {}},
        {"a file", {{"bin/game", "old.txt", "readme.txt"}}, {"old.txt"}},
        {"a file that became a folder", {{"data", "readme.txt"}}, {"data"}},
        {"a folder that became a file",
         {{"readme.txt/a", "readme.txt/b/c"}},
         {"readme.txt/a", "readme.txt/b/c", "readme.txt/b"}},
        {"a whole folder, deepest first",
         {{"maps/n/f/t.txt", "maps/s.txt", "bin/old"}},
         {"bin/old", "maps/n/f/t.txt", "maps/s.txt", "maps/n/f", "maps/n", "maps"}},
        {"two earlier releases", {{"a.txt"}, {"b.txt", "a.txt"}}, {"a.txt", "b.txt"}},
        {"names no release may list", {{"../outside.txt", "/etc/passwd", "a/./b", "ok.txt"}}, {"ok.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_Release_RemovedNames(c.earlier, listed), c.removed) << c.what;
    }
}

TEST(PatchDocument, DeletionsAccumulateAndNeverNameAListedFile) {
    const std::string existing = "<torrent_config save_dir='./game/'>"
                                 "<foreground_patch crcpatch_url='http://host/game/' crcversion='v2'/>"
                                 "<delete_info path='game/old.txt'/>"
                                 "<delete_info path='game\\data\\comeback.dat' after_patch='1'/>"
                                 "<delete_info path='temp/cache.bin' after_patch='1'/>"
                                 "</torrent_config>";
    PL_PatchDocument release = Release("http://host/game/", "v3");
    release.listed = {"data/comeback.dat", "bin/game"};
    release.removed = {"old.txt", "gone.txt", "maps"};
    std::vector<std::string> notes;
    const SRead read = Read(Updated(existing, release, &notes));
    EXPECT_EQ(Deleted(read),
              (std::vector<std::string>{"game/old.txt", "temp/cache.bin (after)", "game/gone.txt", "game/maps"}));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[1].find("comeback.dat"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find("added 2"), std::string::npos) << notes[2];

    // The default save folder adds nothing in front.
    release.saveDir = "./";
    EXPECT_EQ(Deleted(Read(Updated("", release))), (std::vector<std::string>{"old.txt", "gone.txt", "maps"}));
}

TEST(PatchDocument, ADocumentThatIsNotXmlIsLeftAlone) {
    std::string text, error;
    EXPECT_FALSE(PL_PatchDocument_Update("<torrent_config", Release("http://host/", "v1"), &text, &error));
    EXPECT_FALSE(error.empty());
}
