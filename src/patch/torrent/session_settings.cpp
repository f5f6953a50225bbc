#include "patch/torrent/session_settings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>

namespace lt = libtorrent;

std::string PL_TorrentSession_ListenInterfaces(const std::string& address, int port) {
    const std::string number = std::to_string(port);
    if (address.empty()) return "0.0.0.0:" + number + ",[::]:" + number;
    const bool ipv6 = address.find(':') != std::string::npos && address.front() != '[';
    return (ipv6 ? "[" + address + "]" : address) + ":" + number;
}

lt::settings_pack PL_TorrentSession_Settings(const PL_PatchConfig& config) {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("LT", 0, 15, 0, 0));
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error | lt::alert_category::storage |
                                                    lt::alert_category::file_progress | lt::alert_category::peer);
    pack.set_str(lt::settings_pack::user_agent, kPL_TorrentUserAgent);
    pack.set_bool(lt::settings_pack::prioritize_partial_pieces, true);
    pack.set_int(lt::settings_pack::min_announce_interval, 30);
    // The library has no half-open limit any more: maxHalfOpenConnections is read and not applied.
    pack.set_int(lt::settings_pack::unchoke_slots_limit,
                 config.maxUploadsPerSession < 0 ? -1 : config.maxUploadsPerSession);
    // 0 or less lets the library take as many connections as the process may open files.
    pack.set_int(lt::settings_pack::connections_limit, config.maxConnectionsPerSession);

    const int first = config.portRangeBegin;
    const int last = std::max(config.portRangeEnd, first);
    pack.set_str(lt::settings_pack::listen_interfaces, PL_TorrentSession_ListenInterfaces(config.listenAddress, first));
    pack.set_int(lt::settings_pack::max_retry_port_bind, first == 0 ? 0 : last - first);
    // A range that is all taken is an error the player sees, not a port somewhere else.
    pack.set_bool(lt::settings_pack::listen_system_port_fallback, false);

    const bool discover = config.peerDiscoveryEnable;
    pack.set_bool(lt::settings_pack::enable_upnp, discover);
    pack.set_bool(lt::settings_pack::enable_natpmp, discover);
    pack.set_bool(lt::settings_pack::enable_dht, discover);
    pack.set_bool(lt::settings_pack::enable_lsd, discover);
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
    return pack;
}
