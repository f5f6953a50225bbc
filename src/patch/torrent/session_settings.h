#pragma once
// The session's settings as the configuration gives them. The library's own types appear here because
// only the torrent patcher and its tests include this header.

#include <libtorrent/settings_pack.hpp>

#include "patch/patch_config.h"

// The user agent trackers and web seeds see.
inline constexpr const char* kPL_TorrentUserAgent = "Kavo-Patcher";

// Library defaults, then: fingerprint, alert categories (errors, storage, completed files and peers), user agent, partial pieces
// first, a 30 s minimum announce interval, the session's upload slots and connections, the listening
// ports (the range's first port, the rest as retries) on every address or on listen_address only, and
// peer discovery (DHT without bootstrap nodes, local discovery, UPnP, NAT-PMP) as the configuration says.
libtorrent::settings_pack PL_TorrentSession_Settings(const PL_PatchConfig& config);

// "address:port" for the listen_interfaces setting; every IPv4 and IPv6 address when address is empty.
std::string PL_TorrentSession_ListenInterfaces(const std::string& address, int port);
