#include "patch/torrent/swarmfixer.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <thread>

#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_list.h"
#include "base/path.h"
#include "net/http_fetch.h"
#include "patch/torrent/session_settings.h"
#include "patch/torrent/swarmfixer_internal.h"
#include "patch/torrent/torrent_alerts.h"
#include "patch/torrent/torrent_item_name.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace lt = libtorrent;

namespace {

constexpr auto kSeedPollInterval = std::chrono::milliseconds(50);
constexpr std::size_t kSubTextMaxChars = 1024;
constexpr int kSeedSecondsMin = 10;
constexpr int kSeedSecondsMax = 604800;

int clampToInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

std::int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every address in the global peer class, so that the rate limits also hold on the local network.
lt::ip_filter everyAddressGlobal() {
    lt::ip_filter filter;
    const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    filter.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
    filter.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
    return filter;
}

}  // namespace

PL_Swarmfixer::PL_Swarmfixer(PL_PatcherContext& owner, PL_SwarmfixerOptions options)
    : m_owner(owner), m_options(std::move(options)) {
    if (!m_options.clockSeconds) m_options.clockSeconds = wallClockSeconds;
}

PL_Swarmfixer::~PL_Swarmfixer() {
    try {
        m_session.reset();
    } catch (const std::exception&) {
        // The session is gone either way; nothing is left to report to.
    }
}

bool PL_Swarmfixer::ShouldContinue() const { return m_owner.KeepRunning(); }

bool PL_Swarmfixer::Setup(PL_MessageList& list) {
    const PL_PatchConfig& config = Config();
    try {
        m_session.reset();
        // No plugins but the three named here: the smart ban bans peers that send corrupt pieces.
        lt::session_params params(PL_TorrentSession_Settings(config), {});
        m_session = std::make_unique<Session>(std::move(params));
        lt::session& session = m_session->session;
        session.add_extension(&lt::create_ut_metadata_plugin);
        session.add_extension(&lt::create_ut_pex_plugin);
        session.add_extension(&lt::create_smart_ban_plugin);
        if (m_options.limitLocalNetwork) session.set_peer_class_filter(everyAddressGlobal());
        if (!session.is_listening()) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_SESSION_LISTEN_ERROR", config.portRangeBegin,
                              config.portRangeEnd);
            return false;
        }
        // A socket that failed while another of the range opened (an address family this machine lacks)
        // is no reason to fail the first download: what setting up left behind goes to the log.
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) {
            if (PL_TorrentAlert_IsWorthLogging(alert)) AppendToLog(PL_TorrentAlert_Text(alert));
        }
        return true;
    } catch (const std::exception& error) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_LIBRARY_ERROR", error.what());
        return false;
    }
}

bool PL_Swarmfixer::Run(const std::vector<PL_PatchItem>& items, PL_MessageList& list) {
    if (!m_session) return false;
    m_owner.SetMainText(PL_LocaleTable::Get("TORRENT_TOTAL_PROGRESS"));
    m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_START"), false);
    m_owner.PostProgress();
    if (!FetchAndDownload(items, list)) return false;
    if (ShouldContinue()) {
        m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_FOREGROUND_PATCH_RUN_GAME"), false);
        m_owner.PostProgress();
    }
    return true;
}

bool PL_Swarmfixer::FetchAndDownload(const std::vector<PL_PatchItem>& items, PL_MessageList& list) {
    for (const PL_PatchItem& item : items) {
        if (item.torrentUrl.empty()) continue;
        if (!ShouldContinue()) return true;
        // A check the player asked for covers every item, also one that takes part only now and then.
        if (m_owner.VerifyFiles() || PL_RandomStart_Runs(item.randomStart, m_options.clockSeconds())) {
            std::string torrentBytes;
            if (!PL_HttpFetch(torrentBytes, item.torrentUrl, &list, [this] { return ShouldContinue(); })) {
                if (!ShouldContinue()) return true;
                m_owner.SetSubText(PL_Path_CutChars(PL_Format("%s: %s", PL_LocaleTable::Get("TORRENT_FILE_NOT_FOUND"),
                                                              item.torrentUrl),
                                                    kSubTextMaxChars),
                                   false);
                m_owner.PostProgress();
                list.AddKeyFormat(kPL_MessageError, "TORRENT_NOT_FOUND", item.torrentUrl);
                return false;
            }
            if (PL_TorrentName_HasName(item.torrentUrl)) m_owner.SetItemName(PL_TorrentName_FromUrl(item.torrentUrl));
            if (!Download(torrentBytes, item, list)) {
                list.AddLine(PL_LocaleTable::Get("TORRENT_DOWNLOAD_ERROR"), kPL_MessageError);
                return false;
            }
            // A stop cut the item short: it is not done.
            if (!ShouldContinue()) return true;
            m_owner.PostProgress();
        }
        m_owner.CompleteStep();
        m_owner.PostProgress();
    }
    return true;
}

bool PL_Swarmfixer::HandleAlerts(Job* job, PL_MessageList& list) {
    std::vector<lt::alert*> alerts;
    m_session->session.pop_alerts(&alerts);
    bool ok = true;
    // Every alert is looked at, also after a fatal one: the others still belong in the log.
    for (const lt::alert* alert : alerts) ok = HandleAlert(job, alert, list) && ok;
    return ok;
}

bool PL_Swarmfixer::HandleAlert(Job* job, const lt::alert* alert, PL_MessageList& list) {
    const auto* torrentAlert = dynamic_cast<const lt::torrent_alert*>(alert);
    // Another torrent's trouble (one of an earlier item, seeding) is no reason to end this item.
    const bool ours = job && (!torrentAlert || torrentAlert->handle == job->handle);
    if (ours && torrentAlert) {
        if (const auto* completed = lt::alert_cast<lt::file_completed_alert>(alert)) {
            Finalize(*job, static_cast<int>(completed->index));
            return true;
        }
        if (const auto* renamed = lt::alert_cast<lt::file_renamed_alert>(alert)) {
            job->layout.SetStaged(renamed->index, false);
            job->renaming.erase(static_cast<int>(renamed->index));
        }
    }
    if (!PL_TorrentAlert_IsWorthLogging(alert)) return true;
    const std::string text = PL_TorrentAlert_Text(alert);
    AppendToLog(text);
    if (!ours || !PL_TorrentAlert_IsFatal(alert)) return true;
    if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(alert)) {
        job->lastWebSeedError = text;
        if (PL_TorrentAlert_IsBan(*seed)) {
            if (job->rejoinsLeft > 0) {
                // One corrupt piece may be a passing fault of the server: the seed joins again, a few times.
                --job->rejoinsLeft;
                const std::string url = seed->server_url();
                job->handle.remove_url_seed(url);
                job->handle.add_url_seed(url);
                AppendToLog("web seed " + url + " joins again");
                return true;
            }
            list.AddLine(text, kPL_MessageError);
            list.AddKeyFormat(kPL_MessageError, "TORRENT_WEB_SEED_DAMAGED", std::string(seed->server_url()));
            return false;
        }
    }
    list.AddLine(text, kPL_MessageError);
    return false;
}

void PL_Swarmfixer::ApplyBandwidth() {
    std::uint32_t limit = 0;
    if (!m_owner.PopBandwidthLimit(limit)) return;
    const int value = clampToInt(limit);
    if (value == m_rateLimit) return;
    m_rateLimit = value;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, value);
    pack.set_int(lt::settings_pack::download_rate_limit, value);
    m_session->session.apply_settings(std::move(pack));
    const lt::settings_pack inForce = m_session->session.get_settings();
    PL_Log(PL_LogLevel::Info, "Bandwidth limit in force: upload %d, download %d bytes per second",
           inForce.get_int(lt::settings_pack::upload_rate_limit),
           inForce.get_int(lt::settings_pack::download_rate_limit));
}

void PL_Swarmfixer::PostStats() {
    if (!m_session) return;
    std::int64_t peers = 0, peerTotal = 0, seeds = 0, seedTotal = 0, down = 0, up = 0;
    std::int64_t missing = 0, payloadRate = 0;
    for (const lt::torrent_handle& handle : m_session->session.get_torrents()) {
        const lt::torrent_status status = handle.status();
        peers += status.num_peers;
        peerTotal += status.list_peers;
        seeds += status.num_seeds;
        seedTotal += status.list_seeds;
        down += status.download_rate;
        up += status.upload_rate;
        missing += std::max<std::int64_t>(0, status.total_wanted - status.total_wanted_done);
        payloadRate += status.download_payload_rate;
    }
    m_owner.SetSwarmCounts(clampToInt(peers), clampToInt(peerTotal), clampToInt(seeds), clampToInt(seedTotal));
    m_owner.SetRates(clampToInt(down), clampToInt(up));
    m_owner.SetTimeLeft(missing == 0      ? 0
                        : payloadRate > 0 ? clampToInt((missing + payloadRate - 1) / payloadRate)
                                          : -1);
    m_owner.PostProgress();
}

bool PL_Swarmfixer::SeedAndPause(PL_MessageList& list) {
    if (!m_session) return false;
    try {
        // 0 seeds none; any other value is held within 10 s and a week, so the default 3 seeds 10 s.
        const int written = Config().seedingDuration;
        if (written != 0) {
            const int duration = std::clamp(written, kSeedSecondsMin, kSeedSecondsMax);
            m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_PATCH_SEEDING"), false);
            m_owner.PostProgress();
            // The steady clock: a wall clock set back or forward neither stretches nor cuts the seeding.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(duration);
            while (ShouldContinue() && std::chrono::steady_clock::now() < end) {
                HandleAlerts(nullptr, list);
                ApplyBandwidth();
                PostStats();
                std::this_thread::sleep_for(kSeedPollInterval);
            }
        }
        m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_SESSION_PAUSING"), false);
        m_owner.PostProgress();
        m_session->session.pause();
        return true;
    } catch (const std::exception& error) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_LIBRARY_ERROR", error.what());
        return false;
    }
}

void PL_Swarmfixer::Close() {
    if (!m_session) return;
    m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_SESSION_CLOSED"), false);
    m_owner.PostProgress();
}

void PL_Swarmfixer::AppendToLog(const std::string& line) const {
    PL_Dir_Create(m_options.tempFolder);
    PL_FileHandle file;
    std::uint64_t end = 0;
    if (!file.Open(PL_Path_Join(m_options.tempFolder, "patch.log"), PL_OpenMode::ReadWriteCreate) || !file.Size(&end)) {
        return;  // the line is dropped
    }
    const std::string text = line + "\n";
    file.WriteAt(end, text.data(), text.size());
}

int PL_Swarmfixer::ListenPort() const {
    try {
        return m_session && m_session->session.is_listening() ? m_session->session.listen_port() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool PL_Swarmfixer::SessionPaused() const { return m_session && m_session->session.is_paused(); }

std::uint64_t PL_Swarmfixer::PayloadDownloaded() const { return m_session ? m_session->payloadDownloaded : 0; }
