// A game pack damaged after its install, with its size and time kept, against the patch run that follows:
// the CRC patcher against loopback nginx, then the texture cache. The damage must not pass as an up-to-date
// game with a cache that lacks its textures; the next run must download the pack and finish the cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "base/message_list.h"
#include "jxr-encode/jxr_encode.h"
#include "pack/lzo.h"
#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/crc_release.h"
#include "patch/fake_patcher_context.h"
#include "patch/texcache/texture_cache_builder.h"
#include "rdch_bytes.h"
#include "support/test_nginx.h"
#include "worker_programs.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextures = 6;

std::string textureName(int i) { return "t/" + std::to_string(i) + ".wdp"; }

// The release's pack folder: a game pack of textures and the list of them.
std::map<std::string, std::string> releaseFiles() {
    const TempDir scratch("swarmfix-release-pack");
    std::vector<std::pair<std::string, int>> list;
    {
        CVornPack pack;
        EXPECT_TRUE(pack.Create(nullptr, scratch.file("world"), "", false, nullptr));
        for (int i = 0; i < kTextures; ++i) {
            const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(16 + 8 * i, 16, i % 2 == 0));
            EXPECT_TRUE(pack.Put(textureName(i), image.data(), image.size(), 1));
            list.emplace_back(textureName(i), 1);
        }
    }
    const std::vector<std::uint8_t> rdch = RdchBytes(list);
    return {{"pack/Index", "packs\r\nt\r\nworld\r\n"},
            {"pack/world.qix", readFile(scratch.file("world.qix"))},
            {"pack/world.qpk", readFile(scratch.file("world.qpk"))},
            {"pack/world.rdch", std::string(rdch.begin(), rdch.end())}};
}

struct DamagedGamePack : ::testing::Test {
    TempDir www{"swarmfix-www"};
    TempDir game{"swarmfix-game"};
    TempDir partials{"swarmfix-partials"};
    fs::path previous = fs::current_path();
    std::map<std::string, std::string> files = releaseFiles();
    std::vector<PL_CrcEntry> entries;
    std::unique_ptr<PL_TestNginx> nginx;
    PL_PatchItem item;
    CLZO lzo;

    void SetUp() override {
        entries = PublishRelease(www, "patch/v1", files);
        nginx = std::make_unique<PL_TestNginx>(www.path());
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
        item.crcPatchUrl = nginx->Url("/patch");
        item.crcVersion = "v1";
        // The cache step works in the program folder, as the patcher does.
        fs::current_path(game.path());
    }
    void TearDown() override { fs::current_path(previous); }

    // One start of the patcher: the CRC patch, then the texture cache with a fresh pack manager.
    struct SRun {
        bool patched = false;
        PL_TextureCacheResult cache = PL_TextureCacheResult::Failed;
        std::string lines;
    };
    SRun run(bool verify = false) {
        SRun result;
        FakePatcherContext context;
        context.verifyFiles = verify;
        PL_MessageList list;
        {
            PL_CrcPatcher patcher(&context, partials.path());
            result.patched = patcher.Run(item, list);
        }
        if (result.patched) {
            CVornPackManager manager;
            PL_TextureCacheSettings settings;
            settings.workers = RealWorkers(2);
            result.cache = PL_TextureCache_Build(context, settings, list);
        }
        result.lines = list.GetText();
        return result;
    }
    int packDownloads() const {
        const std::string log = nginx->ReadAccessLog();
        int n = 0;
        for (std::size_t at = log.find("world.qpk.lz "); at != std::string::npos;
             at = log.find("world.qpk.lz ", at + 1))
            ++n;
        return n;
    }
    static std::size_t cacheEntries() {
        const std::vector<std::uint8_t> key(32, 0);
        CVornPack cache;
        if (!cache.Create(nullptr, "pack/world_texcache", "", true, &key)) return 0;
        std::size_t used = 0;
        for (const CPackEntry& entry : cache.Entries()) used += entry.IsUsed() ? 1 : 0;
        return used;
    }
};

}  // namespace

TEST_F(DamagedGamePack, FailsTheRunNamingThePackAndTheNextRunDownloadsItAndFinishesTheCache) {
    SRun first = run();
    ASSERT_TRUE(first.patched) << first.lines;
    ASSERT_EQ(first.cache, PL_TextureCacheResult::Built) << first.lines;
    ASSERT_EQ(cacheEntries(), std::size_t(kTextures));
    ASSERT_EQ(packDownloads(), 1);

    // The disk damages the middle of the pack; its size and time stay. A later patch removed the cache.
    const std::uint64_t time = LastWriteTimeOf("pack/world.qpk");
    {
        std::fstream data("pack/world.qpk", std::ios::binary | std::ios::in | std::ios::out);
        const std::string zeros(files.at("pack/world.qpk").size() / 2, '\0');
        data.seekp(static_cast<std::streamoff>(zeros.size() / 2));
        data.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ASSERT_TRUE(PL_File_SetLastWriteTime("pack/world.qpk", time));
    fs::remove("pack/world_texcache.qpk");
    fs::remove("pack/world_texcache.qix");

    const SRun damaged = run();
    ASSERT_TRUE(damaged.patched) << damaged.lines;
    EXPECT_EQ(packDownloads(), 1) << "the list's size and time still match the damaged pack";
    EXPECT_EQ(damaged.cache, PL_TextureCacheResult::Failed);
    EXPECT_NE(damaged.lines.find("pack/world.qpk"), std::string::npos) << damaged.lines;
    EXPECT_FALSE(fs::exists("pack/world_texcache.qpk"));

    const SRun next = run();
    ASSERT_TRUE(next.patched) << next.lines;
    EXPECT_EQ(packDownloads(), 2);
    EXPECT_TRUE(readFile("pack/world.qpk") == files.at("pack/world.qpk")) << "the release's pack is back";
    EXPECT_EQ(next.cache, PL_TextureCacheResult::Built) << next.lines;
    EXPECT_EQ(cacheEntries(), std::size_t(kTextures));

    // Whole again: the release's times are back, so the run after needs no CRC and downloads nothing.
    const SRun after = run();
    EXPECT_EQ(after.cache, PL_TextureCacheResult::Built) << after.lines;
    EXPECT_EQ(packDownloads(), 2);
    for (const PL_CrcEntry& e : entries) EXPECT_EQ(LastWriteTimeOf(e.name), e.LastWriteTime()) << e.name;
}

// A release whose pack is listed with the time 1970-01-01 (files unpacked from an archive that kept no
// times): the pack already has the time the cache would give it, so that time alone cannot make the next
// check read it.
TEST_F(DamagedGamePack, IsDownloadedAgainWhenTheListGivesThePackTheEpochTime) {
    const std::uint64_t epoch = PL_FileTime_FromUnix(0, 0);
    std::string list = "# encoding: utf-8\r\n";
    for (PL_CrcEntry& e : entries) {
        if (e.name.starts_with("pack/world.q")) e.SetLastWriteTime(epoch);
        list += PL_Format("%08x %u %u %u %s\r\n", e.crc, e.size, e.lastWriteHigh, e.lastWriteLow, e.name);
    }
    www.write("patch/v1/crclist", list);

    const SRun first = run();
    ASSERT_TRUE(first.patched) << first.lines;
    ASSERT_EQ(first.cache, PL_TextureCacheResult::Built) << first.lines;
    ASSERT_EQ(LastWriteTimeOf("pack/world.qpk"), epoch);
    {
        std::fstream data("pack/world.qpk", std::ios::binary | std::ios::in | std::ios::out);
        const std::string zeros(files.at("pack/world.qpk").size() / 2, '\0');
        data.seekp(static_cast<std::streamoff>(zeros.size() / 2));
        data.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ASSERT_TRUE(PL_File_SetLastWriteTime("pack/world.qpk", epoch));
    fs::remove("pack/world_texcache.qpk");
    fs::remove("pack/world_texcache.qix");

    const SRun damaged = run();
    ASSERT_TRUE(damaged.patched) << damaged.lines;
    EXPECT_EQ(damaged.cache, PL_TextureCacheResult::Failed);

    const SRun next = run();
    ASSERT_TRUE(next.patched) << next.lines;
    EXPECT_EQ(packDownloads(), 2) << "the pack kept a time the list gives, so no check read it";
    EXPECT_TRUE(readFile("pack/world.qpk") == files.at("pack/world.qpk"));
    EXPECT_EQ(next.cache, PL_TextureCacheResult::Built) << next.lines;
}

// The player's pack is a link to a copy outside the game folder (a second install sharing it). The cache
// may say the pack is damaged, but it changes nothing outside the game folder, the time of that copy
// included, and it says how to have the pack checked instead of promising the next start does it.
TEST_F(DamagedGamePack, ChangesNoTimeOfAPackOutsideTheGameFolderThatALinkReaches) {
    const SRun first = run();
    ASSERT_TRUE(first.patched) << first.lines;
    ASSERT_EQ(first.cache, PL_TextureCacheResult::Built) << first.lines;
    const TempDir elsewhere("swarmfix-shared-pack");
    const std::string outside = elsewhere.file("world.qpk");
    const std::uint64_t time = LastWriteTimeOf("pack/world.qpk");
    {
        std::string damaged = files.at("pack/world.qpk");
        std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 4),
                  damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() * 3 / 4), '\0');
        std::ofstream(outside, std::ios::binary) << damaged;
    }
    ASSERT_TRUE(PL_File_SetLastWriteTime(outside, time));
    fs::remove("pack/world.qpk");
    fs::create_symlink(outside, "pack/world.qpk");
    fs::remove("pack/world_texcache.qpk");
    fs::remove("pack/world_texcache.qix");

    const SRun damaged = run();
    ASSERT_TRUE(damaged.patched) << damaged.lines;
    EXPECT_EQ(damaged.cache, PL_TextureCacheResult::Failed);
    EXPECT_EQ(LastWriteTimeOf(outside), time) << "a file outside the game folder got another time";
    EXPECT_NE(damaged.lines.find("--verify"), std::string::npos) << damaged.lines;
    EXPECT_EQ(LastWriteTimeOf("pack/world.qix"), PL_FileTime_FromUnix(0, 0)) << "the index inside is still marked";

    // What the line advises does mend it: the link gives way to the release's pack.
    const SRun verified = run(true);
    ASSERT_TRUE(verified.patched) << verified.lines;
    EXPECT_EQ(verified.cache, PL_TextureCacheResult::Built) << verified.lines;
    EXPECT_TRUE(readFile("pack/world.qpk") == files.at("pack/world.qpk"));
    EXPECT_EQ(LastWriteTimeOf(outside), time);
}
