#pragma once
// The files of a torrent as they land in the save folder.

#include <libtorrent/units.hpp>

#include <string>
#include <vector>

namespace libtorrent {
class torrent_info;
}
class PL_MessageList;

// Strips the torrent's root folder: a file whose path begins with the torrent's name and a separator is
// renamed to the rest of its path, so the files of a multi-file torrent land directly in the save folder.
// A single-file torrent keeps its file name.
void PL_TorrentFiles_StripRoot(libtorrent::torrent_info& info);

// The target of a link of the torrent, relative to the save folder: the torrent names it from its root
// folder, which the save folder stands for once the root is stripped.
std::string PL_TorrentFiles_LinkTarget(const libtorrent::torrent_info& info, libtorrent::file_index_t index);

// The URL the library should be given for a web seed of the torrent (url as the publisher wrote it). The
// library takes a torrent of one file for a single-file torrent, whose web seed URL ending in '/' it
// completes with the torrent's name; when that one file lies in the torrent's root folder, the name is
// the folder's and the server has no file there. Such a seed is given as the file's own URL, url followed
// by the file's path as the torrent names it (root folder included, escaped). Other URLs stay as they are.
std::string PL_TorrentFiles_WebSeedUrl(const libtorrent::torrent_info& info, const std::string& url);

// Whether every file of the torrent, and every link target it names, stays inside the save folder: a
// relative path without ".." components. One level-2 line (TORRENT_PATH_OUTSIDE_SAVE_DIR with the path)
// for the first that does not; nothing is written for such a torrent.
bool PL_TorrentFiles_StayInside(const libtorrent::torrent_info& info, PL_MessageList& list);

// Whether the torrent leaves the program's own files alone: no file of it (nor its staging name) may be
// one of ownFiles, lie inside one of ownFolders or be named like a staging file. Paths are compared after
// resolving them from the current folder. One level-2 line (TORRENT_PATH_RESERVED with the file's name)
// for the first that does not.
bool PL_TorrentFiles_AvoidOwnFiles(const libtorrent::torrent_info& info, const std::string& saveDir,
                                   const std::vector<std::string>& ownFiles, const std::vector<std::string>& ownFolders,
                                   PL_MessageList& list);
