#include "patch/torrent/torrent_alerts.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>

namespace lt = libtorrent;

std::string PL_TorrentAlert_Text(const lt::alert* alert) {
    if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(alert)) {
        // The library's own text names the file under the name it is built at and, for an answer the
        // server gave, the empty error ("Success"); the server's answer is what tells the cause.
        const std::string answer = seed->error_message();
        return seed->torrent_name() + std::string(" web seed ") + seed->server_url() + ": " +
               (answer.empty() ? seed->error.message() : answer);
    }
    return alert->message();
}

bool PL_TorrentAlert_IsWorthLogging(const lt::alert* alert) {
    if (lt::alert_cast<lt::portmap_error_alert>(alert)) return false;
    // Of the alerts about single peers, only the errors: a peer (or web seed) that broke the protocol
    // or was banned. Connections coming and going are the swarm's normal life.
    const lt::alert_category_t category = alert->category();
    if ((category & lt::alert_category::peer) && !(category & lt::alert_category::error)) {
        return lt::alert_cast<lt::peer_error_alert>(alert) || lt::alert_cast<lt::peer_ban_alert>(alert);
    }
    return true;
}

bool PL_TorrentAlert_IsFatal(const lt::alert* alert) {
    return lt::alert_cast<lt::file_error_alert>(alert) || lt::alert_cast<lt::metadata_failed_alert>(alert) ||
           lt::alert_cast<lt::listen_failed_alert>(alert) || lt::alert_cast<lt::url_seed_alert>(alert) ||
           lt::alert_cast<lt::torrent_delete_failed_alert>(alert) || lt::alert_cast<lt::scrape_failed_alert>(alert) ||
           lt::alert_cast<lt::file_rename_failed_alert>(alert) || lt::alert_cast<lt::storage_moved_failed_alert>(alert);
}

bool PL_TorrentAlert_IsBan(const lt::url_seed_alert& alert) { return alert.error == lt::errors::peer_banned; }
