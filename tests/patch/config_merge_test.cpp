#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/patch_config.h"
#include "patch_config_print.h"

namespace {

const std::string kFolder = "/opt/game/";

// A record whose every field carries the given tag, so the merged record shows where each value came from.
PL_PatchConfig tagged(const std::string& tag, int number) {
    PL_PatchConfig c;
    c.configUrl = tag + "-configUrl";
    c.saveDir = tag + "-saveDir/";
    c.runPathEnable = number % 2 == 0;
    c.postPatchEnable = number % 2 == 0;
    c.newPatcherUrl = tag + "-newPatcherUrl";
    c.newPatcherPath = tag + "-newPatcherPath";
    c.curPatcherPath = tag + "-curPatcherPath";
    c.newPatcherCRC32 = static_cast<std::uint32_t>(number + 1);
    c.runPath = tag + "-runPath";
    c.noticeVer = static_cast<std::uint32_t>(number + 2);
    c.noticeWidth = number + 3;
    c.noticeHeight = number + 4;
    c.noticeUrl = tag + "-noticeUrl";
    c.portRangeBegin = number + 5;
    c.portRangeEnd = number + 6;
    c.maxHalfOpenConnections = number + 7;
    c.maxUploadsPerTorrent = number + 8;
    c.maxConnectionsPerTorrent = number + 9;
    c.maxUploadsPerSession = number + 10;
    c.maxConnectionsPerSession = number + 11;
    c.seedingDuration = number + 12;
    c.webSeedEnable = number % 2 == 0;
    c.foregroundSpeed = number + 14;
    c.backgroundSpeed = number + 15;
    c.bandwidthRange = {number + 16};
    c.minDownloadSpeed = number + 17;
    c.minDownloadSpeedTime = number + 18;
    return c;
}

PL_PatchConfig parse(const std::string& document) {
    std::vector<PL_DeleteInfo> deletions;
    PL_PatchConfig config;
    EXPECT_TRUE(PL_ParseConfig(document, nullptr, deletions, config)) << document;
    return config;
}

}  // namespace

// Which record each field of the merged configuration comes from, when local, remote and the
// effective record all differ from the defaults.
TEST(MergeConfig, EachFieldComesFromItsSource) {
    const PL_PatchConfig defaults;
    const PL_PatchConfig local = tagged("L", 200);
    const PL_PatchConfig remote = tagged("R", 301);
    PL_PatchConfig effective = tagged("E", 400);
    PL_PatchConfig expected = effective;  // configUrl and the notice fields keep their values

    // local where it differs from the default (it does for all four here)
    expected.foregroundSpeed = local.foregroundSpeed;
    expected.backgroundSpeed = local.backgroundSpeed;
    expected.portRangeBegin = local.portRangeBegin;
    expected.portRangeEnd = local.portRangeEnd;
    // remote
    expected.maxHalfOpenConnections = remote.maxHalfOpenConnections;
    expected.maxUploadsPerTorrent = remote.maxUploadsPerTorrent;
    expected.maxConnectionsPerTorrent = remote.maxConnectionsPerTorrent;
    expected.maxUploadsPerSession = remote.maxUploadsPerSession;
    expected.maxConnectionsPerSession = remote.maxConnectionsPerSession;
    expected.webSeedEnable = remote.webSeedEnable;
    expected.runPathEnable = remote.runPathEnable;
    expected.postPatchEnable = remote.postPatchEnable;
    expected.bandwidthRange = remote.bandwidthRange;
    expected.minDownloadSpeed = remote.minDownloadSpeed;
    expected.minDownloadSpeedTime = remote.minDownloadSpeedTime;
    expected.seedingDuration = remote.seedingDuration;
    expected.newPatcherCRC32 = remote.newPatcherCRC32;
    expected.newPatcherUrl = remote.newPatcherUrl;
    // remote paths joined to the program folder
    expected.saveDir = kFolder + "R-saveDir/";
    expected.runPath = kFolder + "R-saveDir/R-runPath";
    expected.newPatcherPath = kFolder + "R-newPatcherPath";
    expected.curPatcherPath = kFolder + "R-curPatcherPath";

    PL_MergeConfig(effective, defaults, local, remote, kFolder);
    EXPECT_EQ(effective, expected);
}

TEST(MergeConfig, LocalOverridesOnlyWhereItDiffersFromTheDefaultFieldByField) {
    struct Case {
        const char* name;
        int PL_PatchConfig::*field;
        int local, remote, merged;
    } cases[] = {
        {"foreground default", &PL_PatchConfig::foregroundSpeed, 0, 70, 70},
        {"foreground set", &PL_PatchConfig::foregroundSpeed, 20, 70, 20},
        {"background default", &PL_PatchConfig::backgroundSpeed, 0, 30, 30},
        {"background set", &PL_PatchConfig::backgroundSpeed, -1, 30, -1},
        {"first port default", &PL_PatchConfig::portRangeBegin, 6881, 7000, 7000},
        {"first port set", &PL_PatchConfig::portRangeBegin, 9000, 7000, 9000},
        {"last port default", &PL_PatchConfig::portRangeEnd, 6891, 7010, 7010},
        {"last port set", &PL_PatchConfig::portRangeEnd, 9010, 7010, 9010},
    };
    for (const Case& c : cases) {
        const PL_PatchConfig defaults;
        PL_PatchConfig local, remote, effective;
        local.*c.field = c.local;
        remote.*c.field = c.remote;
        PL_MergeConfig(effective, defaults, local, remote, kFolder);
        EXPECT_EQ(effective.*c.field, c.merged) << c.name;
    }
}

TEST(MergeConfig, DocumentsWithDefaultLocalValuesLetTheRemoteWin) {
    const PL_PatchConfig defaults;
    const PL_PatchConfig remote = parse("<torrent_config foreground_speed='70' port_range='7000~7010'/>");
    struct Case {
        const char* local;
        int foreground, first, last;
    } cases[] = {
        {"<torrent_config foreground_speed='0' port_range='6881~6891'/>", 70, 7000, 7010},
        {"<torrent_config foreground_speed='5' port_range='9000'/>", 5, 9000, 9000},
        // each end is decided by itself, even when that turns the range around
        {"<torrent_config port_range='6881~6900'/>", 70, 7000, 6900},
    };
    for (const Case& c : cases) {
        PL_PatchConfig effective;
        PL_MergeConfig(effective, defaults, parse(c.local), remote, kFolder);
        EXPECT_EQ(effective.foregroundSpeed, c.foreground) << c.local;
        EXPECT_EQ(effective.portRangeBegin, c.first) << c.local;
        EXPECT_EQ(effective.portRangeEnd, c.last) << c.local;
    }
}

// The game folder and client are plain concatenations; the self-update paths are cut to 511 characters
// and then written with single native separators.
TEST(MergeConfig, PathsAreJoinedToTheProgramFolder) {
    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string folder, saveDir, runPath, patcherPath;
        std::string mergedSaveDir, mergedRunPath, mergedPatcherPath;
    } cases[] = {
        {"defaults", kFolder, "./", "", "", "/opt/game/./", "/opt/game/./", "/opt/game/"},
        {"relative names", kFolder, "data/", "bin/client", "update/new.bin", "/opt/game/data/",
         "/opt/game/data/bin/client", "/opt/game/update/new.bin"},
        {"no separator is added", kFolder, "data", "client", "p", "/opt/game/data", "/opt/game/dataclient",
         "/opt/game/p"},
        {"backslashes and repeats", kFolder, "data\\\\", "bin\\client", "update\\\\/new.bin", "/opt/game/data\\\\",
         "/opt/game/data\\\\bin\\client", "/opt/game/update/new.bin"},
        {"a leading pair stays", "//server/share/", "", "", "x//y", "//server/share/", "//server/share/",
         "//server/share/x/y"},
        {"cut to 511 characters", kFolder, "", "", std::string(600, 'a'), kFolder, kFolder,
         kFolder + std::string(501, 'a')},
        {"the limit counts characters", kFolder, "", "", accents, kFolder, kFolder,
         kFolder + accents.substr(0, 2 * 501)},
        {"cut before separators collapse", kFolder, "", "", "u" + std::string(600, '/') + "p.bin", kFolder, kFolder,
         kFolder + "u/"},
    };
    for (const Case& c : cases) {
        const PL_PatchConfig defaults, local;
        PL_PatchConfig remote, effective;
        remote.saveDir = c.saveDir;
        remote.runPath = c.runPath;
        remote.newPatcherPath = c.patcherPath;
        remote.curPatcherPath = c.patcherPath;
        EXPECT_TRUE(PL_MergeConfig(effective, defaults, local, remote, c.folder)) << c.name;
        EXPECT_EQ(effective.saveDir, c.mergedSaveDir) << c.name;
        EXPECT_EQ(effective.runPath, c.mergedRunPath) << c.name;
        EXPECT_EQ(effective.newPatcherPath, c.mergedPatcherPath) << c.name;
        EXPECT_EQ(effective.curPatcherPath, c.mergedPatcherPath) << c.name;
    }
}

TEST(MergeConfig, RootOnlyRemoteDocumentGivesNoSelfUpdateAndTheDefaultSession) {
    const PL_PatchConfig defaults, local;
    PL_PatchConfig effective;
    PL_MergeConfig(effective, defaults, local, parse("<torrent_config/>"), kFolder);
    EXPECT_EQ(effective.newPatcherCRC32, 0u);
    EXPECT_EQ(effective.newPatcherPath, kFolder);  // never empty, even without a new patcher
    EXPECT_EQ(effective.bandwidthRange, (std::vector<int>{10, 30, 50, 80, 100}));
    EXPECT_EQ(effective.portRangeBegin, 6881);
    EXPECT_EQ(effective.portRangeEnd, 6891);
    EXPECT_EQ(effective.seedingDuration, 3);
    EXPECT_EQ(effective.saveDir, "/opt/game/./");
}
