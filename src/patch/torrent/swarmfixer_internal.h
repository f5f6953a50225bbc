#pragma once
// The state PL_Swarmfixer keeps for its session and for the item it is working on; shared by its two
// source files only.

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_layout.h"

struct PL_Swarmfixer::Session {
    explicit Session(libtorrent::session_params params) : session(std::move(params)) {}
    libtorrent::session session;
    std::uint64_t payloadDownloaded = 0;  // by the torrents Download polled, until each was paused
};

struct PL_Swarmfixer::Job {
    Job(const PL_PatchItem& patchItem, std::shared_ptr<libtorrent::torrent_info> torrent, const std::string& saveDir,
        std::string resumeFile, int rejoins)
        : item(patchItem),
          info(std::move(torrent)),
          layout(info, saveDir),
          resumePath(std::move(resumeFile)),
          rejoinsLeft(rejoins) {}

    const PL_PatchItem& item;
    std::shared_ptr<libtorrent::torrent_info> info;
    PL_TorrentLayout layout;
    std::string resumePath;
    libtorrent::torrent_handle handle;  // the torrent of this item, once added
    PL_TorrentPieces pieces;            // what the files hold before the download starts
    std::map<libtorrent::piece_index_t, libtorrent::bitfield> unfinishedPieces;
    std::set<int> renaming;  // staged files whose rename over the final name is under way
    // While the files on disk are checked, nothing is renamed: the check's torrent is removed before its
    // renames would be confirmed, and the download's torrent renames the complete ones at its start.
    bool checking = false;
    int rejoinsLeft;               // of banned web seeds
    std::string lastWebSeedError;  // the newest failure of a web seed, for the line of a stall
};
