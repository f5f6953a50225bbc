#pragma once
// Publishing one release: every file of the game folder becomes "<out>/<version>/<name>.lz", then the
// list "<out>/<version>/crclist", then the configuration document that sends players to it. Each output
// replaces its old self only when complete, and the list comes after every object it names, the document
// after the list, so a server never offers a release that is not all there. An existing document keeps
// the publisher's own settings; its one CRC item for the out folder moves to the new version, and files
// that left the release since the one it pointed at (or since the --previous releases) get delete_info
// entries. Any refused or unreadable input stops the run before anything is written; a failure while
// packing stops it before the list.
//
// A version that already has a list is being served, so it is only published again with force; its list
// is then withdrawn before any of its objects is replaced, and the publisher is told so. The out folder is
// locked from before the served release and document are looked at until the run ends, so a second
// publish into it is refused rather than mixed with the first (where the file system cannot lock a
// folder, the run says so and goes on as before).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct PL_PublishOptions {
    std::string gameFolder;
    std::string outFolder;
    std::string version;
    std::string baseUrl;
    std::string configName = "patch.xml";  // below outFolder; empty writes none
    std::optional<std::string> saveDir;    // save_dir of the document; a new document gets "./"
    std::vector<std::string> previous;     // earlier release folders to take unchanged objects from
    bool reuseReleasesInOut = true;        // also every other release folder in outFolder
    unsigned jobs = 0;                     // 0: one per processor the process may use
    bool torrent = false;                  // also the release's torrent and web seed (publish/release_torrent.h)
    bool force = false;                    // publish again a version that has a list
    std::string patcher;                   // a new patcher to offer (publish/release_patcher.h); empty: none
    std::string signingKey;                // minisign secret key file that signs it; empty: unsigned
};

struct PL_PublishSummary {
    std::size_t files = 0;
    std::size_t packed = 0;
    std::size_t reused = 0;
    std::uint64_t bytes = 0;
    std::uint64_t objectBytes = 0;
    bool listed = false;  // the release's list is written (a later step may still have failed)
};

// Progress goes to progressStream; refusals and failures are appended to problems, one line each.
bool PL_Publish_Run(const PL_PublishOptions& options, std::FILE* progressStream, PL_PublishSummary& summary,
                    std::vector<std::string>& problems);
