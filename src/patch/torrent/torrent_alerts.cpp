#include "patch/torrent/torrent_alerts.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>

namespace lt = libtorrent;

std::string PL_TorrentAlert_Text(const lt::alert* alert) {
    std::string text = alert->message();
    if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(alert)) {
        const std::string answer = seed->error_message();
        if (!answer.empty() && text.find(answer) == std::string::npos) text += " (" + answer + ")";
    }
    return text;
}

bool PL_TorrentAlert_IsFatal(const lt::alert* alert) {
    return lt::alert_cast<lt::file_error_alert>(alert) || lt::alert_cast<lt::metadata_failed_alert>(alert) ||
           lt::alert_cast<lt::listen_failed_alert>(alert) || lt::alert_cast<lt::url_seed_alert>(alert) ||
           lt::alert_cast<lt::torrent_delete_failed_alert>(alert) || lt::alert_cast<lt::scrape_failed_alert>(alert) ||
           lt::alert_cast<lt::file_rename_failed_alert>(alert) || lt::alert_cast<lt::storage_moved_failed_alert>(alert);
}

bool PL_TorrentAlert_IsBan(const lt::url_seed_alert& alert) { return alert.error == lt::errors::peer_banned; }
