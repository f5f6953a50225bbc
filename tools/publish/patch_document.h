#pragma once
// The remote configuration document that points players at a release. The patcher joins crcpatch_url and
// crcversion with a "/" and asks for "<that>/crclist" and "<that>/<name>.lz", so the CRC item names the
// base URL and the release's folder name.
//
// A publisher adds settings of their own to the document (save_dir, run_path, torrents, notices), so a new
// release must not wipe them: an existing document keeps everything but what points at this out folder.
//
// The document holds exactly one CRC item for the out folder. An item points at it when its crcpatch_url
// is the base URL, or has the base URL's path and a crcversion that names a release in the out folder,
// whatever its scheme, host and port: 127.0.0.1 and localhost are one server to the publisher but two
// items to the patcher, which would install both releases at every start. The first such item moves to
// the base URL and the new version; the others go. One foreground item is added when none points here.
// Other items (a second source on another server) are the publisher's own and stay.
//
// A release published with its torrent is offered by the torrent instead: the torrent items of this out
// folder (a torrent_url of "<base path><version>/game.torrent", by the same rule) become one
// that points at the new ".torrent" and web seed, one foreground torrent item is added when none is
// there, and no CRC item is added (one already there still moves to the version). A release published
// without its torrent removes the torrent items of this out folder, which would bring back an older one.
//
// Files that left the release since the one players may hold are deleted by delete_info entries (before
// the patch, relative to the program folder, so save_dir comes in front). Entries accumulate from release
// to release, for players who skip one; an entry that names a file the new release lists goes, since it
// would delete that file at every start and have it downloaded again.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A new patcher the document announces: new_patcher_url and new_patcher_crc32 are always written;
// cur_patcher_path and new_patcher_path only when the document has none yet (then the patcher's
// file name, and that name with ".new").
struct PL_DocumentPatcher {
    std::string url;
    std::uint32_t crc = 0;
    std::string name;
};

struct PL_PatchDocument {
    std::string baseUrl;                 // where the out folder is served; a trailing "/" is added when missing
    std::string version;                 // the release's folder name below it
    std::optional<std::string> saveDir;  // set when given; a new document gets "./" otherwise
    std::string torrentUrl;              // non-empty: the release's ".torrent" ...
    std::string seedUrl;                 // ... and its web seed
    std::optional<PL_DocumentPatcher> patcher{};
    std::vector<std::string> listed{};    // the release's names, relative to save_dir
    std::vector<std::string> removed{};   // names that left it, relative to save_dir, in the order to delete
    std::vector<std::string> releases{};  // the release folders in the out folder
};

// existing is the current document's text, or empty when there is none. False, with *error, when the
// current document cannot be read as XML: it is then left alone rather than replaced by a bare one.
// *notes (optional) gets one line for each item or entry replaced, removed or added, for the publisher.
bool PL_PatchDocument_Update(const std::string& existing, const PL_PatchDocument& document, std::string* text,
                             std::string* error, std::vector<std::string>* notes = nullptr);

// The versions that the document's CRC and torrent items of this out folder point at now (the releases
// players are on), in document order; empty when there is no document or it cannot be read.
// document gives the base URL and the releases in the out folder.
std::vector<std::string> PL_PatchDocument_CurrentVersions(const std::string& existing,
                                                          const PL_PatchDocument& document);
