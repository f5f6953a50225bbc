#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "patch/patch_config.h"
#include "patch_config_print.h"

namespace {

// What a document with a bare root element yields: the record's defaults plus the tray's default
// bandwidth entries.
PL_PatchConfig rootOnlyConfig() {
    PL_PatchConfig config;
    config.bandwidthRange = {10, 30, 50, 80, 100};
    return config;
}

struct Parsed {
    bool ok = false;
    PL_MessageList messages;
    PL_PatchConfig config;
    std::vector<PL_PatchItem> foreground, background;
    std::vector<PL_DeleteInfo> deletions;
};

void parseWithLists(const std::string& document, Parsed& out) {
    out.ok = PL_ParseConfig(document, &out.messages, out.deletions, out.config, &out.foreground, &out.background);
}

}  // namespace

TEST(PatchConfig, FreshRecordHasTheDefaultsAndSaveDirComesFromTheStringTable) {
    const PL_PatchConfig fresh;
    EXPECT_EQ(fresh.saveDir, "./");
    EXPECT_TRUE(fresh.bandwidthRange.empty());
    EXPECT_EQ(fresh.portRangeBegin, 6881);
    EXPECT_EQ(fresh.portRangeEnd, 6891);
    EXPECT_EQ(fresh.newPatcherCRC32, 0u);

    PL_LocaleTable::Set("./", "game/");
    EXPECT_EQ(PL_PatchConfig().saveDir, "game/");
    PL_LocaleTable::Destroy();
    EXPECT_EQ(PL_PatchConfig().saveDir, "./");
}

TEST(PatchConfig, RootOnlyDocumentGivesDefaultsAndTheTrayBandwidthList) {
    for (const char* document : {"<torrent_config/>", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><any_name/>",
                                 "<!-- c --><torrent_config></torrent_config>",
                                 // only the first top-level element is the document's root
                                 "<torrent_config/><second notice_ver='3'><delete_info path='x'/></second>"}) {
        Parsed p;
        parseWithLists(document, p);
        ASSERT_TRUE(p.ok) << document;
        EXPECT_EQ(p.config, rootOnlyConfig()) << document;
        EXPECT_TRUE(p.foreground.empty());
        EXPECT_TRUE(p.background.empty());
        EXPECT_TRUE(p.deletions.empty());
        EXPECT_TRUE(p.messages.Entries().empty());
    }
}

// Every attribute of the root element through its conversion rule. Each row names the attributes and
// the change it makes to the root-only record; comparing whole records also shows that nothing else moved.
TEST(PatchConfig, RootAttributeConversionTable) {
    using Expect = std::function<void(PL_PatchConfig&)>;
    struct Case {
        std::string attributes;
        Expect expect;
    } cases[] = {
        // UTF-8 texts: the well-formed prefix
        {"config_url='http://cfg/\xC3\xA9'", [](PL_PatchConfig& c) { c.configUrl = "http://cfg/\xC3\xA9"; }},
        {"save_dir='data/'", [](PL_PatchConfig& c) { c.saveDir = "data/"; }},
        {"save_dir=''", [](PL_PatchConfig& c) { c.saveDir = ""; }},
        {"run_path='bin/game\xFF.exe'", [](PL_PatchConfig& c) { c.runPath = "bin/game"; }},
        {"new_patcher_url='http://u/p.lz'", [](PL_PatchConfig& c) { c.newPatcherUrl = "http://u/p.lz"; }},
        {"new_patcher_path='new\\p.exe'", [](PL_PatchConfig& c) { c.newPatcherPath = "new\\p.exe"; }},
        {"cur_patcher_path='p\xC3.exe'", [](PL_PatchConfig& c) { c.curPatcherPath = "p"; }},
        // flags: integer rule, non-zero is true
        {"run_path_enable='0'", [](PL_PatchConfig& c) { c.runPathEnable = false; }},
        {"run_path_enable='yes'", [](PL_PatchConfig& c) { c.runPathEnable = false; }},
        {"post_patch_enable=' -2x'", [](PL_PatchConfig& c) { c.postPatchEnable = true; }},
        {"web_seed_enable='0'", [](PL_PatchConfig& c) { c.webSeedEnable = false; }},
        // hexadecimal, "%8x"
        {"new_patcher_crc32='1a2B3c4D'", [](PL_PatchConfig& c) { c.newPatcherCRC32 = 0x1A2B3C4Du; }},
        {"new_patcher_crc32='0x1A2B3C4D'", [](PL_PatchConfig& c) { c.newPatcherCRC32 = 0x1A2B3Cu; }},
        {"new_patcher_crc32='none'", [](PL_PatchConfig& c) { c.newPatcherCRC32 = 0; }},
        // integers, atoi rule
        {"notice_ver='12'", [](PL_PatchConfig& c) { c.noticeVer = 12; }},
        {"notice_ver='-1'", [](PL_PatchConfig& c) { c.noticeVer = 0xFFFFFFFFu; }},
        {"notice_ver='4294967295'", [](PL_PatchConfig& c) { c.noticeVer = 2147483647u; }},  // saturates
        {"notice_width='800px' notice_height=' 600'",
         [](PL_PatchConfig& c) {
             c.noticeWidth = 800;
             c.noticeHeight = 600;
         }},
        {"max_half_open_connections='8'", [](PL_PatchConfig& c) { c.maxHalfOpenConnections = 8; }},
        {"max_uploads_per_torrent='5'", [](PL_PatchConfig& c) { c.maxUploadsPerTorrent = 5; }},
        {"max_connections_per_torrent='60'", [](PL_PatchConfig& c) { c.maxConnectionsPerTorrent = 60; }},
        {"max_uploads_per_session='20'", [](PL_PatchConfig& c) { c.maxUploadsPerSession = 20; }},
        {"max_connections_per_session='300'", [](PL_PatchConfig& c) { c.maxConnectionsPerSession = 300; }},
        {"seeding_duration='abc'", [](PL_PatchConfig& c) { c.seedingDuration = 0; }},
        {"foreground_speed='100' background_speed='-5'",
         [](PL_PatchConfig& c) {
             c.foregroundSpeed = 100;
             c.backgroundSpeed = -5;
         }},
        // ANSI text
        {"notice_url='http://n/page.html'", [](PL_PatchConfig& c) { c.noticeUrl = "http://n/page.html"; }},
        // port pair
        {"port_range='7000'",
         [](PL_PatchConfig& c) {
             c.portRangeBegin = 7000;
             c.portRangeEnd = 7000;
         }},
        {"port_range='7000~7010~7020'",
         [](PL_PatchConfig& c) {
             c.portRangeBegin = 7000;
             c.portRangeEnd = 7010;
         }},
        {"port_range=''", [](PL_PatchConfig&) {}},
        // bandwidth list
        {"bandwidth_range='20:40'",
         [](PL_PatchConfig& c) {
             c.bandwidthRange = {20, 40};
         }},
        {"bandwidth_range='5:'",
         [](PL_PatchConfig& c) {
             c.bandwidthRange = {5, 0};
         }},
        {"bandwidth_range=''", [](PL_PatchConfig& c) { c.bandwidthRange.clear(); }},  // no tray entries
        // not document settings: names are case-sensitive, the run-time limit has no attribute, unknown ones are ignored
        {"NOTICE_VER='9' rate_limit='5' rateLimit='5' colour='blue'", [](PL_PatchConfig&) {}},
        // entities are resolved by the XML parser before any rule sees the text
        {"notice_url='http://n/?a=1&amp;b=2'", [](PL_PatchConfig& c) { c.noticeUrl = "http://n/?a=1&b=2"; }},
    };
    for (const Case& c : cases) {
        Parsed p;
        parseWithLists("<torrent_config " + c.attributes + "/>", p);
        ASSERT_TRUE(p.ok) << c.attributes;
        PL_PatchConfig expected = rootOnlyConfig();
        c.expect(expected);
        EXPECT_EQ(p.config, expected) << c.attributes;
    }
}

TEST(PatchConfig, NoticeUrlKeepsAtMost1023Characters) {
    Parsed p;
    parseWithLists("<c notice_url='" + std::string(1500, 'n') + "'/>", p);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.config.noticeUrl, std::string(1023, 'n'));
}

// The attributes of one foreground_patch element and the items it yields.
TEST(PatchConfig, PatchElementConversionTable) {
    const auto torrent = [](std::string url) {
        PL_PatchItem item;
        item.torrentUrl = std::move(url);
        return item;
    };
    const auto crc = [](std::string url, std::string version = {}) {
        PL_PatchItem item;
        item.crcPatchUrl = std::move(url);
        item.crcVersion = std::move(version);
        return item;
    };
    const auto with = [](PL_PatchItem item, const std::function<void(PL_PatchItem&)>& change) {
        change(item);
        return item;
    };
    struct Case {
        std::string element;
        std::vector<PL_PatchItem> items;
    } cases[] = {
        {"<foreground_patch/>", {}},
        {"<foreground_patch crcversion='3' random_start='20'/>", {}},
        {"<foreground_patch torrent_url='http://t/a.torrent'/>", {torrent("http://t/a.torrent")}},
        {"<foreground_patch crcpatch_url='http://c/' crcversion='1.2'/>", {crc("http://c/", "1.2")}},
        {"<foreground_patch crcpatch_url=''/>", {crc("")}},
        // both kinds: the torrent first, each item from the defaults with only its own attributes
        {"<foreground_patch crcpatch_url='http://c/' crcversion='7' torrent_url='t' random_start='30' "
         "webseed_url='w'/>",
         {with(torrent("t"),
               [](PL_PatchItem& i) {
                   i.randomStart = 30;
                   i.webSeedUrls = {"w"};
               }),
          crc("http://c/", "7")}},
        // random_start: a present value is at least 10
        {"<foreground_patch torrent_url='t' random_start='0'/>",
         {with(torrent("t"), [](PL_PatchItem& i) { i.randomStart = 10; })}},
        {"<foreground_patch torrent_url='t' random_start='9'/>",
         {with(torrent("t"), [](PL_PatchItem& i) { i.randomStart = 10; })}},
        {"<foreground_patch torrent_url='t' random_start='-4'/>",
         {with(torrent("t"), [](PL_PatchItem& i) { i.randomStart = 10; })}},
        {"<foreground_patch torrent_url='t' random_start='25'/>",
         {with(torrent("t"), [](PL_PatchItem& i) { i.randomStart = 25; })}},
        {"<foreground_patch torrent_url='t' webseed_trigger_time='30' webseed_trigger_bandwidth='x'/>",
         {with(torrent("t"),
               [](PL_PatchItem& i) {
                   i.webSeedTriggerTime = 30;
                   i.webSeedTriggerBandwidth = 0;
               })}},
        // web seeds: the attribute first, then direct webseed children with a url, raw bytes as written
        {"<foreground_patch torrent_url='t' webseed_url='http://w0/\xFF'>"
         "<webseed url='http://w1/'/><webseed/><other><webseed url='nested'/></other><webseed url='http://w2/\xC3'/>"
         "</foreground_patch>",
         {with(torrent("t"),
               [](PL_PatchItem& i) {
                   i.webSeedUrls = {"http://w0/\xFF", "http://w1/", "http://w2/\xC3"};
               })}},
        // UTF-8 texts keep their well-formed prefix
        {"<foreground_patch torrent_url='http://t/\xC3\xA9\xFF.torrent' crcpatch_url='http://c/\xE2' "
         "crcversion='v\xC0'/>",
         {torrent("http://t/\xC3\xA9"), crc("http://c/", "v")}},
        // a crc-only element does not read the torrent attributes
        {"<foreground_patch crcpatch_url='c' webseed_url='w'><webseed url='x'/></foreground_patch>", {crc("c")}},
    };
    for (const Case& c : cases) {
        Parsed p;
        parseWithLists("<torrent_config>" + c.element + "</torrent_config>", p);
        ASSERT_TRUE(p.ok) << c.element;
        EXPECT_EQ(p.foreground, c.items) << c.element;
        EXPECT_TRUE(p.background.empty());
    }
}

TEST(PatchConfig, ListsKeepDocumentOrderAndOnlyDirectChildrenWithExactNamesCount) {
    Parsed p;
    parseWithLists(R"(<torrent_config seeding_duration='60'>
        <delete_info path='first.tmp'/>
        <background_patch crcpatch_url='b1'/>
        <foreground_patch torrent_url='f1'/>
        <Foreground_patch torrent_url='wrong case'/>
        <group><foreground_patch torrent_url='nested'/><delete_info path='nested'/></group>
        <background_patch torrent_url='b2' crcpatch_url='b3'/>
        <foreground_patch crcpatch_url='f2'/>
        <delete_info path='second.tmp' after_patch='0'/>
      </torrent_config>)",
                   p);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.config.seedingDuration, 60);
    ASSERT_EQ(p.foreground.size(), 2u);
    EXPECT_EQ(p.foreground[0].torrentUrl, "f1");
    EXPECT_EQ(p.foreground[1].crcPatchUrl, "f2");
    ASSERT_EQ(p.background.size(), 3u);
    EXPECT_EQ(p.background[0].crcPatchUrl, "b1");
    EXPECT_EQ(p.background[1].torrentUrl, "b2");
    EXPECT_EQ(p.background[2].crcPatchUrl, "b3");
    const std::vector<PL_DeleteInfo> deletions = {{"first.tmp", false}, {"second.tmp", true}};
    EXPECT_EQ(p.deletions, deletions);
}

TEST(PatchConfig, DeleteInfoIsAppendedAsWrittenEvenWithoutItemLists) {
    // The local document is parsed without item lists; its deletions still join the list the worker
    // already holds, and the remote document's follow.
    std::vector<PL_DeleteInfo> deletions = {{"kept.tmp", true}};
    PL_PatchConfig local;
    ASSERT_TRUE(PL_ParseConfig("<torrent_config notice_ver='3'>"
                               "<foreground_patch torrent_url='ignored'/>"
                               "<delete_info/>"
                               "<delete_info path='../outside.txt' after_patch=''/>"
                               "<delete_info path='/abs/olute'/>"
                               "<delete_info path='raw\\name\xFF'/>"
                               "</torrent_config>",
                               nullptr, deletions, local));
    EXPECT_EQ(local.noticeVer, 3u);
    // Paths are stored as given: the worker refuses those that would leave the program folder.
    const std::vector<PL_DeleteInfo> expected = {
        {"kept.tmp", true}, {"../outside.txt", true}, {"/abs/olute", false}, {"raw\\name\xFF", false}};
    EXPECT_EQ(deletions, expected);
}

TEST(PatchConfig, BrokenDocumentsFailWithOneErrorLineAndChangeNothing) {
    struct Case {
        std::string document;
        const char* key;
    } cases[] = {
        {"<torrent_config notice_ver='3'", "XML_PARSING_ERROR"},
        {"<a><b></a>", "XML_PARSING_ERROR"},
        {"", "XML_PARSING_ERROR"},
        {"<?xml version='1.0'?><!-- nothing else -->", "XML_FIRST_ELEMENT_ERROR"},
    };
    PL_LocaleTable::Set("XML_FIRST_ELEMENT_ERROR", "The configuration has no root element");
    for (const Case& c : cases) {
        Parsed p;
        p.deletions = {{"x", false}};
        p.foreground.resize(1);
        parseWithLists(c.document, p);
        EXPECT_FALSE(p.ok) << c.document;
        // One error line: the text and its line end, both at level 2.
        EXPECT_EQ(p.messages.GetText(), PL_LocaleTable::Get(c.key) + "\n") << c.document;
        for (const auto& entry : p.messages.Entries()) EXPECT_EQ(entry.level, 2);
        EXPECT_EQ(p.config, PL_PatchConfig()) << c.document;
        EXPECT_EQ(p.deletions.size(), 1u);
        EXPECT_EQ(p.foreground.size(), 1u);
        EXPECT_TRUE(p.background.empty());

        std::vector<PL_DeleteInfo> deletions;
        PL_PatchConfig config;
        EXPECT_FALSE(PL_ParseConfig(c.document, nullptr, deletions, config)) << "without a message list";
    }
    PL_LocaleTable::Destroy();
}

TEST(PatchConfig, LocalDocumentTextReadsBackAsTheSameVersion) {
    EXPECT_EQ(PL_LocalConfig_Text(0), "<torrent_config notice_ver='0'/>");
    EXPECT_EQ(PL_LocalConfig_Text(42), "<torrent_config notice_ver='42'/>");
    // Versions are compared unsigned but read as signed integers: the text of the upper half is the
    // negative form, which reads back exactly (an unsigned form would saturate and ask again forever).
    for (std::uint32_t version : {0u, 1u, 2147483647u, 2147483648u, 3000000000u, 4294967295u}) {
        std::vector<PL_DeleteInfo> deletions;
        PL_PatchConfig config;
        ASSERT_TRUE(PL_ParseConfig(PL_LocalConfig_Text(version), nullptr, deletions, config)) << version;
        EXPECT_EQ(config.noticeVer, version);
        PL_PatchConfig expected = rootOnlyConfig();
        expected.noticeVer = version;
        EXPECT_EQ(config, expected);
    }
}
