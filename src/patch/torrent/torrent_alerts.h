#pragma once
// How the torrent patcher reads the library's alerts.

#include <string>

namespace libtorrent {
struct alert;
struct url_seed_alert;
}  // namespace libtorrent

// The alert's text for patch.log and the message list. A failing web seed's line names the seed and what
// the server answered (its status line), which the library's own text leaves out.
std::string PL_TorrentAlert_Text(const libtorrent::alert* alert);

// Whether the alert belongs in patch.log: not the port mappings' trouble, nor a peer's ordinary comings
// and goings.
bool PL_TorrentAlert_IsWorthLogging(const libtorrent::alert* alert);

// The alerts after which a download cannot go on: the item ends with the alert's text.
bool PL_TorrentAlert_IsFatal(const libtorrent::alert* alert);

// The library banned the web seed for sending data that failed the hash check.
bool PL_TorrentAlert_IsBan(const libtorrent::url_seed_alert& alert);
