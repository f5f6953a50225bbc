#pragma once
// The fast-resume file of one torrent, named after its info-hash (<temp>/<hex>.fastresume), so two items
// whose ".torrent" URLs end in the same name each keep their own.
//
// It holds the library's resume data and, beside it, what each file looked like when the data was saved:
// whether it was at its staging name, whether it existed, its size and its last-write time; a SHA-256 over
// both tells a saved file from an edited or damaged one. The piece state is believed only when the file
// is of this torrent, unedited, and every file is where, as large and as old as it was then (a file
// rewritten in place, copied without its times or restored from a backup has another time); otherwise
// every file is checked again. Nothing but the piece state is taken from it: priorities, flags, seed
// mode, web seeds, trackers and file names come from the ".torrent" and the configuration.
// The digest catches damage and hand edits, not someone who rewrites the data and its digest together
// (who could as well rewrite the game files).

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bitfield.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace libtorrent {
class torrent_info;
}

// A file as the resume data last saw it.
struct PL_TorrentFileMark {
    bool staged = false;  // at its staging name, not yet complete
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t lastWriteTime = 0;  // 100 ns units since 1601
    bool operator==(const PL_TorrentFileMark&) const = default;
};

// What a resume file may tell about a torrent.
struct PL_TorrentPieceState {
    libtorrent::typed_bitfield<libtorrent::piece_index_t> havePieces;
    std::map<libtorrent::piece_index_t, libtorrent::bitfield> unfinishedPieces;
    std::vector<bool> staged;  // by file index
};

std::string PL_TorrentResume_Path(const std::string& tempFolder, const libtorrent::torrent_info& info);

// The saved piece state, when it can be believed. markNow tells what a file looks like now at the name the
// saved state had it at (staged or final).
using PL_TorrentMarkNow = std::function<PL_TorrentFileMark(libtorrent::file_index_t, bool staged)>;
std::optional<PL_TorrentPieceState> PL_TorrentResume_Load(const std::string& path, const libtorrent::torrent_info& info,
                                                          const PL_TorrentMarkNow& markNow);

// Replaces the file whole with the library's resume data and the marks (one per file of the torrent).
// On failure error says why.
bool PL_TorrentResume_Save(const std::string& path, const libtorrent::add_torrent_params& params,
                           const std::vector<PL_TorrentFileMark>& marks, std::string& error);
