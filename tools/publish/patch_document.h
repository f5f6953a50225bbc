#pragma once
// The remote configuration document that points players at a release. The patcher joins crcpatch_url and
// crcversion with a "/" and asks for "<that>/crclist" and "<that>/<name>.lz", so the CRC item names the
// base URL and the release's folder name.
//
// A publisher adds settings of their own to the document (save_dir, run_path, torrents, notices), so a new
// release must not wipe them: an existing document keeps everything but the crcversion of the CRC items
// that point at the base URL (one foreground item is added when none does).
//
// A release published with its torrent is offered by the torrent instead: the torrent items whose
// torrent_url lies below the base URL move to the new ".torrent" and web seed, one foreground torrent item
// is added when none does, and no CRC item is added (those already there still move to the version).

#include <cstdint>
#include <optional>
#include <string>

// A new patcher the document announces: new_patcher_url and new_patcher_crc32 are always written;
// cur_patcher_path and new_patcher_path only when the document has none yet (then the patcher's
// file name, and that name with ".new").
struct PL_DocumentPatcher {
    std::string url;
    std::uint32_t crc = 0;
    std::string name;
};

struct PL_PatchDocument {
    std::string baseUrl;  // where the out folder is served; a trailing "/" is added when missing
    std::string version;  // the release's folder name below it
    std::optional<std::string> saveDir;  // set when given; a new document gets "./" otherwise
    std::string torrentUrl;              // non-empty: the release's ".torrent" ...
    std::string seedUrl;                 // ... and its web seed
    std::optional<PL_DocumentPatcher> patcher{};
};

// existing is the current document's text, or empty when there is none. False, with *error, when the
// current document cannot be read as XML: it is then left alone rather than replaced by a bare one.
bool PL_PatchDocument_Update(const std::string& existing, const PL_PatchDocument& document, std::string* text,
                             std::string* error);
