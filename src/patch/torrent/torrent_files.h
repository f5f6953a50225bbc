#pragma once
// The files of a torrent as they land in the save folder.

namespace libtorrent {
class torrent_info;
}
class PL_MessageList;

// Strips the torrent's root folder: a file whose path begins with the torrent's name and a separator is
// renamed to the rest of its path, so the files of a multi-file torrent land directly in the save folder.
// A single-file torrent keeps its file name.
void PL_TorrentFiles_StripRoot(libtorrent::torrent_info& info);

// Whether every file of the torrent, and every link target it names, stays inside the save folder: a
// relative path without ".." components. One level-2 line (TORRENT_PATH_OUTSIDE_SAVE_DIR with the path)
// for the first that does not; nothing is written for such a torrent.
bool PL_TorrentFiles_StayInside(const libtorrent::torrent_info& info, PL_MessageList& list);
