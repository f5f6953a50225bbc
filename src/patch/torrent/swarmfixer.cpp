#include "patch/torrent/swarmfixer.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include "archive/file_loaders.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "net/http_fetch.h"
#include "patch/torrent/session_settings.h"
#include "patch/torrent/torrent_files.h"
#include "patch/torrent/torrent_item_name.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace lt = libtorrent;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kSeedPollInterval = std::chrono::milliseconds(50);
constexpr auto kStateCheckInterval = std::chrono::milliseconds(5);
constexpr int kResumeWaitRounds = 100;
constexpr std::size_t kSubTextMaxChars = 1024;
constexpr int kSeedSecondsMin = 10;
constexpr int kSeedSecondsMax = 604800;

// Indexed by the library's torrent state; the states it no longer has (0 queued, 6 allocating) keep
// their keys.
const char* const kStateKeys[] = {
    "TORRENT_STATE_QUEUED_FOR_CHECKING", "TORRENT_STATE_CHECKING",  "TORRENT_STATE_DOWNLOADING_METADATA",
    "TORRENT_STATE_DOWNLOADING",         "TORRENT_STATE_FINISHED",  "TORRENT_STATE_SEEDING",
    "TORRENT_STATE_ALLOCATING",          "TORRENT_STATE_CHECKING_RESUME_DATA",
};

const char* stateKey(int state) {
    return state >= 0 && state < static_cast<int>(std::size(kStateKeys)) ? kStateKeys[state] : "TORRENT_STATE_UNKNOWN";
}

// The alerts after which a download cannot go on: the run ends with the alert's text.
bool isFatal(const lt::alert* alert) {
    return lt::alert_cast<lt::file_error_alert>(alert) || lt::alert_cast<lt::metadata_failed_alert>(alert) ||
           lt::alert_cast<lt::listen_failed_alert>(alert) || lt::alert_cast<lt::url_seed_alert>(alert) ||
           lt::alert_cast<lt::torrent_delete_failed_alert>(alert) || lt::alert_cast<lt::scrape_failed_alert>(alert) ||
           lt::alert_cast<lt::file_rename_failed_alert>(alert) ||
           lt::alert_cast<lt::storage_moved_failed_alert>(alert);
}

int clampToInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// Per-torrent limits: 0 or less means none, which the library spells -1.
int torrentLimit(int value) { return value <= 0 ? -1 : value; }

std::int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One round's wait. Outside the downloading state it ends early when the state changes: a restart with
// fast-resume data is over within milliseconds of the check, and waits no full round for it.
void waitRound(const lt::torrent_handle& handle, lt::torrent_status::state_t state) {
    if (state == lt::torrent_status::downloading) {
        std::this_thread::sleep_for(kPollInterval);
        return;
    }
    for (auto waited = std::chrono::milliseconds(0); waited < kPollInterval; waited += kStateCheckInterval) {
        std::this_thread::sleep_for(kStateCheckInterval);
        if (handle.status({}).state != state) return;
    }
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

struct PL_Swarmfixer::Session {
    explicit Session(lt::session_params params) : session(std::move(params)) {}
    lt::session session;
    lt::torrent_handle current;  // the torrent Download polls
    std::uint64_t payloadDownloaded = 0;  // by the torrents Download polled, until each was paused
};

PL_Swarmfixer::PL_Swarmfixer(PL_PatcherContext* owner, PL_SwarmfixerOptions options)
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

bool PL_Swarmfixer::ShouldContinue() const { return !m_owner || m_owner->KeepRunning(); }

bool PL_Swarmfixer::Setup(PL_PatchConfig& config, PL_MessageList& list) {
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
            list.AddKeyFormat(kPL_MessageError, "TORRENT_SESSION_LISTEN_ERROR", config.portRangeBegin, config.portRangeEnd);
            return false;
        }
        // A socket that failed while another of the range opened (an address family this machine lacks)
        // is no reason to fail the first download: what setting up left behind goes to the log.
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) AppendToLog(alert->message());
        return true;
    } catch (const std::exception& error) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_LIBRARY_ERROR", error.what());
        return false;
    }
}

bool PL_Swarmfixer::Run(PL_PatchConfig& config, const std::vector<PL_PatchItem>& items, PL_MessageList& list) {
    if (!m_session) return false;
    if (m_owner) {
        m_owner->SetMainText(PL_LocaleTable::Get("TORRENT_TOTAL_PROGRESS"));
        m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_START"), false);
        m_owner->PostProgress();
    }
    if (!FetchAndDownload(items, config, list)) return false;
    if (m_owner && ShouldContinue()) {
        m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_FOREGROUND_PATCH_RUN_GAME"), false);
        m_owner->PostProgress();
    }
    return true;
}

bool PL_Swarmfixer::FetchAndDownload(const std::vector<PL_PatchItem>& items, PL_PatchConfig& config,
                                     PL_MessageList& list) {
    for (const PL_PatchItem& item : items) {
        if (item.torrentUrl.empty()) continue;
        if (!ShouldContinue()) return true;
        if (PL_RandomStart_Runs(item.randomStart, m_options.clockSeconds())) {
            std::string torrentBytes;
            if (!PL_HttpFetch(torrentBytes, item.torrentUrl, &list, [this] { return ShouldContinue(); })) {
                if (!ShouldContinue()) return true;
                if (m_owner) {
                    m_owner->SetSubText(PL_Path_CutChars(PL_Format("%s: %s", PL_LocaleTable::Get("TORRENT_FILE_NOT_FOUND"),
                                                                   item.torrentUrl),
                                                         kSubTextMaxChars),
                                        false);
                    m_owner->PostProgress();
                }
                list.AddKeyFormat(kPL_MessageError, "TORRENT_NOT_FOUND", item.torrentUrl);
                return false;
            }
            const std::string name = PL_TorrentName_FromUrl(item.torrentUrl);
            if (m_owner && PL_TorrentName_HasName(item.torrentUrl)) m_owner->SetItemName(name);
            if (!Download(torrentBytes, item, config, name, list)) {
                list.AddLine(PL_LocaleTable::Get("TORRENT_DOWNLOAD_ERROR"), kPL_MessageError);
                return false;
            }
            // A stop cut the item short: it is not done.
            if (!ShouldContinue()) return true;
            if (m_owner) m_owner->PostProgress();
        }
        if (m_owner) {
            m_owner->CompleteStep();
            m_owner->PostProgress();
        }
    }
    return true;
}

bool PL_Swarmfixer::Download(const std::string& torrentBytes, const PL_PatchItem& item, PL_PatchConfig& config,
                             const std::string& name, PL_MessageList& list) {
    if (!m_session) return false;
    if (torrentBytes.empty()) {
        list.AddLine(PL_LocaleTable::Get("TORRENT_DATA_EMPTY"), kPL_MessageError);
        return false;
    }
    try {
        lt::error_code error;
        const lt::bdecode_node decoded = lt::bdecode(torrentBytes, error);
        std::shared_ptr<lt::torrent_info> info;
        if (!error) info = std::make_shared<lt::torrent_info>(decoded, error);
        if (error) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_DATA_UNREADABLE", error.message());
            return false;
        }
        PL_TorrentFiles_StripRoot(*info);
        if (!PL_TorrentFiles_StayInside(*info, list)) return false;

        PL_Dir_Create(m_options.tempFolder);
        const std::string resumePath = PL_Path_Join(m_options.tempFolder, name + ".fastresume");
        lt::add_torrent_params params;
        std::string resume;
        if (PL_File_LoadFromDisk(resumePath, resume, nullptr) && !resume.empty()) {
            lt::error_code resumeError;
            lt::add_torrent_params fromResume = lt::read_resume_data(resume, resumeError);
            // Data of another torrent of the same name (an earlier release) is of no use: the library
            // would refuse the torrent with it, so the files are checked instead.
            if (!resumeError && fromResume.info_hashes == info->info_hashes()) params = std::move(fromResume);
        }
        // The names were made safe above; a resume file names none of its own.
        params.renamed_files.clear();
        params.ti = info;
        params.save_path = config.saveDir.empty() ? "." : config.saveDir;
        lt::torrent_handle handle = m_session->session.add_torrent(std::move(params), error);
        if (error || !handle.is_valid()) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_ADD_ERROR", error ? error.message() : std::string("invalid handle"));
            return false;
        }
        handle.pause();
        handle.set_max_uploads(torrentLimit(config.maxUploadsPerTorrent));
        handle.set_max_connections(torrentLimit(config.maxConnectionsPerTorrent));
        for (const std::string& url : handle.url_seeds()) handle.remove_url_seed(url);
        handle.resume();
        m_session->current = handle;
        return DownloadAdded(*m_session, item, config, resumePath, list);
    } catch (const std::exception& error) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_LIBRARY_ERROR", error.what());
        return false;
    }
}

namespace {

// Waits for the resume data of the torrent and writes it whole over the fast-resume file.
void saveResumeData(lt::session& session, lt::torrent_handle& handle, const std::string& resumePath,
                    const std::function<void(const std::string&)>& log) {
    handle.pause();
    handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
    bool handled = false;
    for (int round = 0; round < kResumeWaitRounds && !handled; ++round) {
        std::vector<lt::alert*> alerts;
        session.pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) {
            if (const auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(alert)) {
                if (failed->handle != handle) continue;
                log(failed->message());
                handled = true;
            } else if (const auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert)) {
                if (saved->handle != handle) continue;
                const std::vector<char> data = lt::write_resume_data_buf(saved->params);
                int error = 0;
                if (!PL_File_ReplaceContents(resumePath, data.data(), data.size(), &error)) {
                    log("cannot write " + resumePath + ": " + std::strerror(error));
                }
                handled = true;
            }
            if (handled) break;
        }
        if (!handled) session.wait_for_alert(kPollInterval);
    }
    handle.resume();
}

}  // namespace

bool PL_Swarmfixer::HandleAlerts(PL_MessageList& list) {
    std::vector<lt::alert*> alerts;
    m_session->session.pop_alerts(&alerts);
    for (const lt::alert* alert : alerts) {
        if (isFatal(alert)) {
            list.AddLine(alert->message(), kPL_MessageError);
            return false;
        }
        if (!lt::alert_cast<lt::portmap_error_alert>(alert)) AppendToLog(alert->message());
    }
    return true;
}

void PL_Swarmfixer::ApplyBandwidth(PL_PatchConfig& config) {
    std::uint32_t limit = 0;
    if (!m_owner || !m_owner->PopBandwidthLimit(limit)) return;
    const int value = clampToInt(limit);
    if (value == config.rateLimit) return;
    config.rateLimit = value;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, value);
    pack.set_int(lt::settings_pack::download_rate_limit, value);
    m_session->session.apply_settings(std::move(pack));
}

namespace {

// What one round of the poll knows between rounds.
struct PollRound {
    bool webSeedsAdded = false;
    int downloadingRounds = 0;
    bool startCaptured = false;
    float startProgress = 0;
};

// The item's web seeds join after webSeedTriggerTime seconds spent downloading (at once with 0).
void addWebSeedsInTime(lt::torrent_handle& handle, const PL_PatchItem& item, bool downloading, PollRound& round) {
    if (round.webSeedsAdded) return;
    if (downloading) ++round.downloadingRounds;
    if (round.downloadingRounds < item.webSeedTriggerTime * 10) return;
    handle.pause();
    for (const std::string& url : item.webSeedUrls) handle.add_url_seed(url);
    handle.resume();
    round.webSeedsAdded = true;
}

void reportRound(PL_PatcherContext& owner, const lt::torrent_status& status, PollRound& round) {
    const bool downloading = status.state == lt::torrent_status::downloading;
    if (!round.startCaptured && downloading) {
        round.startCaptured = true;
        round.startProgress = status.progress;
    }
    if (!round.startCaptured) {
        owner.SetItemProgress(status.progress);
    } else {
        // The gauge runs over the part that was still missing when downloading began.
        const float s = round.startProgress;
        const float p = s >= 1.0f ? 1.0f : std::clamp((status.progress - s) / (1.0f - s), 0.0f, 1.0f);
        owner.SetSubProgress(p, p);
    }
    owner.SetSubText(PL_LocaleTable::Get(stateKey(static_cast<int>(status.state))), downloading);
    owner.SetMainText(PL_LocaleTable::Get("TORRENT_TOTAL_PROGRESS"));
}

}  // namespace

bool PL_Swarmfixer::DownloadAdded(Session& session, const PL_PatchItem& item, PL_PatchConfig& config,
                                  const std::string& resumePath, PL_MessageList& list) {
    lt::torrent_handle& handle = session.current;
    PollRound round;
    while (ShouldContinue()) {
        if (!HandleAlerts(list)) return false;
        const lt::torrent_status status = handle.status();
        ApplyBandwidth(config);
        if (config.webSeedEnable) {
            addWebSeedsInTime(handle, item, status.state == lt::torrent_status::downloading, round);
        }
        if (m_owner) reportRound(*m_owner, status, round);
        PostStats();
        if (status.is_seeding) break;
        waitRound(handle, status.state);
    }

    // The library's counters start again when a torrent is paused, as the save below does.
    session.payloadDownloaded += static_cast<std::uint64_t>(std::max<std::int64_t>(0, handle.status().total_payload_download));
    // Saved also when a stop ended the poll early: the next start then continues where this one was
    // instead of checking every file.
    if (m_owner) {
        m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_SAVING_RESUME_DATA"), false);
        m_owner->PostProgress();
    }
    saveResumeData(session.session, handle, resumePath, [this](const std::string& line) { AppendToLog(line); });
    return true;
}

void PL_Swarmfixer::PostStats() {
    if (!m_session || !m_owner) return;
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
    m_owner->SetSwarmCounts(clampToInt(peers), clampToInt(peerTotal), clampToInt(seeds), clampToInt(seedTotal));
    m_owner->SetRates(clampToInt(down), clampToInt(up));
    m_owner->SetTimeLeft(missing == 0 ? 0 : payloadRate > 0 ? clampToInt((missing + payloadRate - 1) / payloadRate) : -1);
    m_owner->PostProgress();
}

bool PL_Swarmfixer::SeedAndPause(PL_PatchConfig& config) {
    if (!m_session) return false;
    try {
        if (config.seedingDuration != 0) {
            if (m_owner) {
                m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_PATCH_SEEDING"), false);
                m_owner->PostProgress();
            }
            const int seconds = std::clamp(config.seedingDuration, kSeedSecondsMin, kSeedSecondsMax);
            const std::int64_t end = m_options.clockSeconds() + seconds;
            while (ShouldContinue() && m_options.clockSeconds() < end) {
                PostStats();
                std::this_thread::sleep_for(kSeedPollInterval);
            }
        }
        if (m_owner) {
            m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_SESSION_PAUSING"), false);
            m_owner->PostProgress();
        }
        m_session->session.pause();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PL_Swarmfixer::Close() {
    if (!m_session || !m_owner) return;
    m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_SESSION_CLOSED"), false);
    m_owner->PostProgress();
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
