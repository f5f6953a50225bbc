#pragma once
// The torrent configuration: the records a configuration document fills, the parser, the merge of
// default, local and remote values into the worker's effective configuration, and the local document
// written after the player accepted a notice.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PL_MessageList;
namespace tinyxml2 {
class XMLElement;
}

// One parsed document, and also the worker's effective configuration. Texts are UTF-8.
struct PL_PatchConfig {
    PL_PatchConfig();  // the defaults (saveDir from the string table's "./")

    std::string configUrl;
    std::string saveDir;
    bool runPathEnable = true;
    bool postPatchEnable = false;
    std::string newPatcherUrl;
    std::string newPatcherPath;
    std::string curPatcherPath;
    std::uint32_t newPatcherCRC32 = 0;  // 0: no self-update
    std::string runPath;
    std::uint32_t noticeVer = 0;
    int noticeWidth = 640;
    int noticeHeight = 480;
    std::string noticeUrl;
    int portRangeBegin = 6881;
    int portRangeEnd = 6891;
    int maxHalfOpenConnections = 4;
    int maxUploadsPerTorrent = 4;
    int maxConnectionsPerTorrent = 50;
    int maxUploadsPerSession = 16;
    int maxConnectionsPerSession = 200;
    int seedingDuration = 3;
    bool webSeedEnable = true;
    int torrentStallTimeout = 180;    // seconds a torrent item may go without progress before it fails
    bool peerDiscoveryEnable = true;  // DHT, local discovery, UPnP and NAT-PMP of the torrent session
    std::string listenAddress;        // the torrent session listens here only; empty: every address
    int foregroundSpeed = 0;
    int backgroundSpeed = 0;
    std::vector<int> bandwidthRange;  // KiB per second; 10, 30, 50, 80, 100 after parsing a document without it
    // An HTTP download slower than this many bytes per second over minDownloadSpeedTime seconds counts
    // as broken and is resumed or retried; 0 switches the floor off.
    int minDownloadSpeed = 1024;
    int minDownloadSpeedTime = 30;

    bool operator==(const PL_PatchConfig&) const = default;
};

// One patch source of the foreground or background list.
struct PL_PatchItem {
    std::vector<std::string> webSeedUrls;  // raw bytes of the attributes
    std::string torrentUrl;                // non-empty: a torrent item
    int randomStart = 0;
    int webSeedTriggerTime = 10;
    int webSeedTriggerBandwidth = 4096;
    std::string crcPatchUrl;  // non-empty: a CRC item
    std::string crcVersion;

    bool operator==(const PL_PatchItem&) const = default;
};

// One file (or empty folder) to delete, relative to the program folder.
struct PL_DeleteInfo {
    std::string path;
    bool afterPatch = false;  // false: before the foreground phase; true: after the background phase

    bool operator==(const PL_DeleteInfo&) const = default;
};

// Parses a document into config (a fresh record, filled in place). delete_info elements always join
// deleteList; the item lists are read only when given. False on a document that is not well-formed
// (XML_PARSING_ERROR) or has no root element (XML_FIRST_ELEMENT_ERROR).
bool PL_ParseConfig(std::string_view document, PL_MessageList* list, std::vector<PL_DeleteInfo>& deleteList,
                    PL_PatchConfig& config, std::vector<PL_PatchItem>* foreground = nullptr,
                    std::vector<PL_PatchItem>* background = nullptr);
void PL_ParsePatchList(const tinyxml2::XMLElement* root, const char* elementName, std::vector<PL_PatchItem>& list);
void PL_ParseDeleteInfo(std::vector<PL_DeleteInfo>& deleteList, const tinyxml2::XMLElement* root);

// Merges defaults, local and remote values into effective, each root attribute by the rule of its row
// in patch/config_fields.h. programFolder ends with the separator. The remote paths must stay inside
// the program folder (PL_CheckConfigPaths); when one does not, effective is left as it was and the
// result is false.
bool PL_MergeConfig(PL_PatchConfig& effective, const PL_PatchConfig& defaults, const PL_PatchConfig& local,
                    const PL_PatchConfig& remote, const std::string& programFolder, PL_MessageList* list = nullptr);

// Whether every remote path that the merge joins to the program folder (save_dir, run_path joined to
// it, new_patcher_path, cur_patcher_path) is empty or relative without a ".." component; both slash and
// backslash separate. Adds one level-2 line per refused value. The worker may call this right after
// parsing, before it writes anything.
bool PL_CheckConfigPaths(const PL_PatchConfig& remote, PL_MessageList* list);

// The local document that remembers the accepted notice version.
std::string PL_LocalConfig_Text(std::uint32_t noticeVer);
