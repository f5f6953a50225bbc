#pragma once
// The torrent of a release: the game files laid out for a web seed and a ".torrent" naming that seed.
//
//   <release folder>/seed/game/<name>   a copy of every listed file (a link would let a game file edited
//                                       in place change a published release under its players)
//   <release folder>/game.torrent       BitTorrent v1, one torrent named "game" holding every file
//
// A web seed URL ending in "/" is asked for "<url>game/<name>" (by the patcher also when the release has
// only one file, which the library alone would ask for at "<url>game"), so "<base URL>/<version>/seed/" serves
// the torrent from the same server as the CRC release. The piece size grows with the release (the
// library's choice by total size). The patcher strips the root folder "game", so the files land in its
// save folder as they lie in the game folder.

#include <string>
#include <vector>

#include "publish/release_walk.h"

inline constexpr const char* kPL_ReleaseTorrentName = "game";

// The URL of the web seed of a release (baseUrl without its trailing "/").
std::string PL_ReleaseTorrent_SeedUrl(const std::string& baseUrl, const std::string& version);
std::string PL_ReleaseTorrent_Url(const std::string& baseUrl, const std::string& version);

// The release's files whose web-seed copy ("seed/game/<name>") and object ("<name>.lz") would take one
// path, or a path another needs as a folder (a game folder "seed/game" beside a file "x.lz" is one): one
// line each, empty when none.
std::vector<std::string> PL_ReleaseTorrent_Collisions(const std::vector<std::string>& names);

// Lays out the web seed and writes the ".torrent"; the ".torrent" replaces an old one only when complete.
// One line per problem.
bool PL_ReleaseTorrent_Write(const std::vector<PL_ReleaseFile>& files, const std::string& releaseFolder,
                             const std::string& seedUrl, std::vector<std::string>& problems);
