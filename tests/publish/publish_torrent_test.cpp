// A release published with its torrent: the document's torrent item brings a game folder up to date
// through the patcher, by web seed from loopback nginx, and a later release moves the item.

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <filesystem>

#include "base/message_list.h"
#include "patch/fake_patcher_context.h"
#include "patch/patch_config.h"
#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_maker.h"
#include "publish/publisher.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

namespace fs = std::filesystem;

namespace {

bool publish(const PL_PublishOptions& options, std::string& problems) {
    PL_PublishSummary summary;
    std::vector<std::string> lines;
    const bool ok = PL_Publish_Run(options, stdout, summary, lines);
    for (const std::string& line : lines) problems += line + "\n";
    return ok;
}

// A release of folder published with its torrent into www, for the base URL of nginx.
PL_PublishOptions torrentRelease(const TempDir& release, const TempDir& www, const PL_TestNginx& nginx,
                                 const std::string& version) {
    PL_PublishOptions options;
    options.gameFolder = release.path();
    options.outFolder = www.path();
    options.version = version;
    options.baseUrl = nginx.Url("/");
    options.torrent = true;
    options.jobs = 1;
    return options;
}

// The foreground items of the document published into www; empty when it does not parse.
std::vector<PL_PatchItem> foregroundItems(const TempDir& www) {
    std::vector<PL_DeleteInfo> deletions;
    std::vector<PL_PatchItem> foreground, background;
    PL_PatchConfig remote;
    if (!PL_ParseConfig(readFile(www.file("patch.xml")), nullptr, deletions, remote, &foreground, &background))
        return {};
    return foreground;
}

// Brings <player>/game up to date from items with the torrent patcher, on loopback only.
testing::AssertionResult patchByTorrent(const TempDir& player, const std::vector<PL_PatchItem>& items) {
    FakePatcherContext context;
    useLoopbackOnly(context.config);
    context.config.saveDir = player.file("game");
    fs::create_directories(context.config.saveDir);
    context.progress.stepCount = 1;
    PL_SwarmfixerOptions patcherOptions;
    patcherOptions.tempFolder = player.file("temp");
    PL_MessageList list;
    PL_Swarmfixer patcher(context, patcherOptions);
    if (!patcher.Setup(list) || !patcher.Run(items, list)) {
        return testing::AssertionFailure() << list.GetText();
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(PublishTorrent, TheDocumentsTorrentItemPatchesAGameFolderByWebSeed) {
    TempDir release("swarmfix-release"), www("swarmfix-www"), player("swarmfix-player");
    release.write("readme.txt", "version 2\n");
    release.write("data/world.bin", randomBytes(300 * 1024, 3));
    release.write("data/empty.bin", "");
    PL_TestNginx nginx(www.path());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();

    PL_PublishOptions options = torrentRelease(release, www, nginx, "2");
    std::string problems;
    ASSERT_TRUE(publish(options, problems)) << problems;

    // The document offers the torrent, not the CRC list.
    std::vector<PL_PatchItem> foreground = foregroundItems(www);
    ASSERT_EQ(foreground.size(), 1u);
    const PL_PatchItem item = foreground[0];
    EXPECT_EQ(item.torrentUrl, nginx.Url("/2/game.torrent"));
    EXPECT_EQ(item.webSeedUrls, std::vector<std::string>{nginx.Url("/2/seed/")});
    EXPECT_EQ(item.webSeedTriggerTime, 0);
    EXPECT_TRUE(item.crcPatchUrl.empty());

    ASSERT_TRUE(patchByTorrent(player, foreground));
    for (const char* name : {"readme.txt", "data/world.bin", "data/empty.bin"}) {
        EXPECT_EQ(readFile(player.file(std::string("game/") + name)), readFile(release.file(name))) << name;
    }

    // The next release moves the same item.
    release.write("readme.txt", "version 3\n");
    options.version = "3";
    ASSERT_TRUE(publish(options, problems)) << problems;
    foreground = foregroundItems(www);
    ASSERT_EQ(foreground.size(), 1u);
    EXPECT_EQ(foreground[0].torrentUrl, nginx.Url("/3/game.torrent"));
    EXPECT_EQ(readFile(www.file("3/seed/game/readme.txt")), "version 3\n");
    EXPECT_EQ(readFile(www.file("2/seed/game/readme.txt")), "version 2\n");
}

// A release of one file is a torrent of one file inside the folder "game": the library alone would ask the
// web seed for "<url>game", the folder; the patcher asks for the file's own path below it.
TEST(PublishTorrent, AReleaseOfOneFileInAFolderIsServedWhereTheLibraryAsks) {
    TempDir release("swarmfix-release"), www("swarmfix-www"), player("swarmfix-player");
    const std::string pack = randomBytes(200 * 1024, 4);
    release.write("hd/pack.bin", pack);
    PL_TestNginx nginx(www.path());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    std::string problems;
    ASSERT_TRUE(publish(torrentRelease(release, www, nginx, "1"), problems)) << problems;
    const std::vector<PL_PatchItem> foreground = foregroundItems(www);
    ASSERT_FALSE(foreground.empty());
    ASSERT_TRUE(patchByTorrent(player, foreground));
    EXPECT_EQ(readFile(player.file("game/hd/pack.bin")), pack);
}
