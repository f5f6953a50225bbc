#pragma once
// Builds ".torrent" files at test time with the library's own creator (BitTorrent v1, so every client
// reads them, or hybrid v1 and v2), and the configuration every test session runs with: loopback only, no peer discovery,
// ports the system picks.

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patch/patch_config.h"

struct TorrentSource {
    std::vector<std::string> webSeeds;
    std::vector<std::string> trackers;
    int pieceSize = 16 * 1024;  // 0: the library's choice by size
    bool symlinks = false;      // links are kept as links, not followed
    bool v2 = false;            // a hybrid torrent (v1 and v2) instead of v1 only
};

// path is a file (a single-file torrent named after it) or a folder (a multi-file torrent named after
// the folder, its files below that name).
inline std::string makeTorrent(const std::string& path, const TorrentSource& source = {}) {
    namespace lt = libtorrent;
    lt::file_storage files;
    const lt::create_flags_t links = source.symlinks ? lt::create_torrent::symlinks : lt::create_flags_t{};
    lt::add_files(files, path, links);
    lt::create_torrent torrent(files, source.pieceSize,
                               links | (source.v2 ? lt::create_flags_t{} : lt::create_torrent::v1_only));
    for (const std::string& url : source.webSeeds) torrent.add_url_seed(url);
    for (const std::string& url : source.trackers) torrent.add_tracker(url);
    lt::set_piece_hashes(torrent, std::filesystem::path(path).parent_path().string());
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    return bytes;
}

// A large file of reproducible bytes for benchmarks, written a MiB at a time. With changedEvery > 0 the
// first byte of every changedEvery-th piece of pieceSize bytes differs: an older copy of the same release.
inline void writePseudoRandomRelease(const std::string& path, std::size_t bytes, std::size_t pieceSize = 1,
                                     std::size_t changedEvery = 0) {
    std::string block(1 << 20, '\0');
    std::uint32_t state = 12345;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        for (std::size_t at = 0; changedEvery > 0 && at < block.size(); at += pieceSize) {
            if ((written + at) / pieceSize % changedEvery == 0) block[at] = char(block[at] ^ 0x5a);
        }
        out.write(block.data(), std::streamsize(std::min(block.size(), bytes - written)));
    }
}

// Nothing of a test session reaches beyond loopback.
inline void useLoopbackOnly(PL_PatchConfig& config) {
    config.portRangeBegin = 0;
    config.portRangeEnd = 0;
    config.listenAddress = "127.0.0.1";
    config.peerDiscoveryEnable = false;
}
