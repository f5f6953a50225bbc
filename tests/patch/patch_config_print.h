#pragma once
// Readable forms of the configuration records, so a failed comparison shows which field differs.

#include <ostream>
#include <string>
#include <vector>

#include "patch/patch_config.h"

inline void PrintTo(const std::vector<int>& list, std::ostream* out) {
    *out << '[';
    for (size_t i = 0; i < list.size(); ++i) *out << (i ? "," : "") << list[i];
    *out << ']';
}

inline void PrintTo(const PL_PatchConfig& c, std::ostream* out) {
    *out << "{configUrl='" << c.configUrl << "' saveDir='" << c.saveDir << "' runPathEnable=" << c.runPathEnable
         << " postPatchEnable=" << c.postPatchEnable << " newPatcherUrl='" << c.newPatcherUrl
         << "' newPatcherPath='" << c.newPatcherPath << "' curPatcherPath='" << c.curPatcherPath
         << "' newPatcherCRC32=" << c.newPatcherCRC32 << " runPath='" << c.runPath << "' noticeVer=" << c.noticeVer
         << " noticeWidth=" << c.noticeWidth << " noticeHeight=" << c.noticeHeight << " noticeUrl='" << c.noticeUrl
         << "' ports=" << c.portRangeBegin << "~" << c.portRangeEnd << " halfOpen=" << c.maxHalfOpenConnections
         << " uploadsPerTorrent=" << c.maxUploadsPerTorrent << " connectionsPerTorrent=" << c.maxConnectionsPerTorrent
         << " uploadsPerSession=" << c.maxUploadsPerSession << " connectionsPerSession=" << c.maxConnectionsPerSession
         << " seeding=" << c.seedingDuration << " webSeedEnable=" << c.webSeedEnable << " rateLimit=" << c.rateLimit
         << " foreground=" << c.foregroundSpeed << " background=" << c.backgroundSpeed << " bandwidth=";
    PrintTo(c.bandwidthRange, out);
    *out << '}';
}

inline void PrintTo(const PL_PatchItem& i, std::ostream* out) {
    *out << "{torrentUrl='" << i.torrentUrl << "' randomStart=" << i.randomStart << " webSeeds=[";
    for (size_t n = 0; n < i.webSeedUrls.size(); ++n) *out << (n ? "," : "") << '\'' << i.webSeedUrls[n] << '\'';
    *out << "] triggerTime=" << i.webSeedTriggerTime << " triggerBandwidth=" << i.webSeedTriggerBandwidth
         << " crcPatchUrl='" << i.crcPatchUrl << "' crcVersion='" << i.crcVersion << "'}";
}

inline void PrintTo(const PL_DeleteInfo& d, std::ostream* out) {
    *out << "{path='" << d.path << "' afterPatch=" << d.afterPatch << '}';
}
