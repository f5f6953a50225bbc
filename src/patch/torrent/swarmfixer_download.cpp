// One torrent item: from the ".torrent" bytes to files that are all the release's, or an early end that
// leaves each file wholly old or wholly new and the fast-resume data saved.

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "patch/texcache/texture_cache_names.h"
#include "patch/torrent/resume_file.h"
#include "patch/torrent/swarmfixer_internal.h"
#include "patch/torrent/torrent_alerts.h"
#include "patch/torrent/torrent_files.h"
#include "platform/file_system.h"

namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kStateCheckInterval = std::chrono::milliseconds(5);
constexpr int kResumeWaitRounds = 100;
constexpr auto kRemoveWait = std::chrono::seconds(10);
// How long every wanted byte may be there without the torrent finishing before its pieces are checked
// again, and how often that is done for one item.
constexpr auto kUncheckedPieceTime = std::chrono::seconds(5);
constexpr int kUncheckedPieceRechecks = 2;

// Indexed by the library's torrent state; the states it no longer has (0 queued, 6 allocating) keep
// their keys.
const char* const kStateKeys[] = {
    "TORRENT_STATE_QUEUED_FOR_CHECKING",
    "TORRENT_STATE_CHECKING",
    "TORRENT_STATE_DOWNLOADING_METADATA",
    "TORRENT_STATE_DOWNLOADING",
    "TORRENT_STATE_FINISHED",
    "TORRENT_STATE_SEEDING",
    "TORRENT_STATE_ALLOCATING",
    "TORRENT_STATE_CHECKING_RESUME_DATA",
};

const char* stateKey(int state) {
    return state >= 0 && state < static_cast<int>(std::size(kStateKeys)) ? kStateKeys[state] : "TORRENT_STATE_UNKNOWN";
}

bool checking(lt::torrent_status::state_t state) {
    return state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data;
}

// Every wanted byte is there (links are not wanted: they are made apart).
bool complete(const lt::torrent_status& status) {
    return (status.state == lt::torrent_status::finished || status.state == lt::torrent_status::seeding) &&
           status.total_wanted_done == status.total_wanted;
}

// Per-torrent limits: 0 or less means none, which the library spells -1.
int torrentLimit(int value) { return value <= 0 ? -1 : value; }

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

// What the poll knows between rounds.
struct PollRound {
    bool webSeedsAdded = false;
    int downloadingRounds = 0;
    bool startCaptured = false;
    float startProgress = 0;
    // The last change of state or progress; an item that shows none for the configured time has stalled.
    std::tuple<int, std::int64_t, int> lastSeen{-1, -1, -1};
    Clock::time_point lastChange = Clock::now();
    std::optional<Clock::time_point> allThereSince;  // every wanted byte there, the torrent still downloading
    int rechecksLeft = kUncheckedPieceRechecks;
};

// The item's web seeds join after webSeedTriggerTime seconds spent downloading (at once with 0).
void addWebSeedsInTime(lt::torrent_handle& handle, const lt::torrent_info& info, const PL_PatchItem& item,
                       bool downloading, PollRound& round) {
    if (round.webSeedsAdded) return;
    if (downloading) ++round.downloadingRounds;
    if (round.downloadingRounds < item.webSeedTriggerTime * 10) return;
    handle.pause();
    for (const std::string& url : item.webSeedUrls) handle.add_url_seed(PL_TorrentFiles_WebSeedUrl(info, url));
    handle.resume();
    round.webSeedsAdded = true;
    // The web seeds are a new chance to make progress: the stall time counts from here.
    round.lastChange = Clock::now();
}

// Whether the item has shown no progress for the stall time.
bool stalled(const lt::torrent_status& status, int stallSeconds, PollRound& round) {
    const auto seen = std::make_tuple(static_cast<int>(status.state), status.total_wanted_done, status.progress_ppm);
    const auto now = Clock::now();
    if (seen != round.lastSeen) {
        round.lastSeen = seen;
        round.lastChange = now;
    }
    return now - round.lastChange >= std::chrono::seconds(stallSeconds);
}

// Whether every wanted byte has been there for a while and the torrent still downloads. The library can
// leave a piece so: when the hash check of a damaged piece fails while its last block is still being
// written, the write's completion marks the block finished again, and a piece whose blocks are all
// finished is never asked for or checked again. Only a check of the files brings it back. The wait tells
// it from a hash check that is merely slow.
bool waitsOnAPieceNeverChecked(const lt::torrent_status& status, PollRound& round) {
    const bool allThere = status.state == lt::torrent_status::downloading && status.total_wanted > 0 &&
                          status.total_wanted_done >= status.total_wanted;
    if (!allThere) {
        round.allThereSince.reset();
        return false;
    }
    if (!round.allThereSince) round.allThereSince = Clock::now();
    return Clock::now() - *round.allThereSince >= kUncheckedPieceTime;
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

lt::add_torrent_params paramsFor(const std::shared_ptr<lt::torrent_info>& info, const PL_PatchConfig& config) {
    lt::add_torrent_params params;
    params.ti = info;
    params.save_path = config.saveDir.empty() ? "." : config.saveDir;
    return params;
}

}  // namespace

bool PL_Swarmfixer::Download(const std::string& torrentBytes, const PL_PatchItem& item, PL_MessageList& list) {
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
        const PL_PatchConfig& config = Config();
        PL_TorrentFiles_StripRoot(*info);
        if (!PL_TorrentFiles_StayInside(*info, list) ||
            !PL_TorrentFiles_AvoidOwnFiles(*info, config.saveDir, m_owner.OwnFiles(), {m_options.tempFolder}, list)) {
            return false;
        }
        PL_Dir_Create(m_options.tempFolder);
        Job job(item, info, config.saveDir, PL_TorrentResume_Path(m_options.tempFolder, *info),
                m_options.webSeedRejoins);
        return DownloadChecked(job, list) != Outcome::Failed;
    } catch (const std::exception& error) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_LIBRARY_ERROR", error.what());
        return false;
    }
}

PL_Swarmfixer::Outcome PL_Swarmfixer::DownloadChecked(Job& job, PL_MessageList& list) {
    // Asked to verify, the player doubts the files: a record of how they looked proves nothing about
    // damage that kept their sizes and times, so they are all checked as if no earlier run had been.
    const std::optional<PL_TorrentPieceState> saved =
        m_owner.VerifyFiles()
            ? std::nullopt
            : PL_TorrentResume_Load(job.resumePath, *job.info, [&job](lt::file_index_t index, bool staged) {
                  return job.layout.MarkNow(index, staged);
              });
    if (saved) {
        job.layout.TakeStaged(saved->staged);
        job.pieces = saved->havePieces;
        job.unfinishedPieces = saved->unfinishedPieces;
    } else {
        // Nothing can be believed of what is on disk without looking at it.
        job.layout.FindStagedOnDisk();
        job.pieces.resize(job.info->num_pieces(), false);
        if (job.layout.AnyFileExists()) {
            const Outcome checked = CheckFiles(job, list);
            if (checked != Outcome::Complete) return checked;
        }
    }
    if (!job.layout.StageIncomplete(job.pieces, list)) return Outcome::Failed;
    const Outcome added = AddForDownload(job, list);
    if (added != Outcome::Complete) return added;

    Outcome outcome = Poll(job, list);
    if (outcome == Outcome::Complete) {
        // Links point at files that are whole by now; then everything reaches the disk before the resume
        // data vouches for it.
        if (!job.layout.MakeLinks(list)) outcome = Outcome::Failed;
        PL_FileSystem_SyncAll(Config().saveDir.empty() ? "." : Config().saveDir);
    }
    // Saved on every way out, so that the next start goes on from here.
    if (!SaveResumeData(job, list)) outcome = Outcome::Failed;
    return outcome;
}

PL_Swarmfixer::Outcome PL_Swarmfixer::CheckFiles(Job& job, PL_MessageList& list) {
    lt::add_torrent_params params = paramsFor(job.info, Config());
    job.layout.ApplyTo(params);
    // Nothing is downloaded meanwhile: a file that turns out incomplete is built apart afterwards.
    params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    params.flags |= lt::torrent_flags::upload_mode;
    if (!AddTorrent(job, std::move(params), list)) return Outcome::Failed;
    job.checking = true;
    PollRound round;
    Outcome outcome = Outcome::Stopped;
    while (ShouldContinue()) {
        if (!HandleAlerts(&job, list)) {
            outcome = Outcome::Failed;
            break;
        }
        const lt::torrent_status status = job.handle.status();
        ApplyBandwidth();
        reportRound(m_owner, status, round);
        PostStats();
        if (!checking(status.state)) {
            job.pieces = job.handle.status(lt::torrent_handle::query_pieces).pieces;
            outcome = Outcome::Complete;
            break;
        }
        waitRound(job.handle, status.state);
    }
    RemoveTorrent(job, list);
    job.checking = false;
    return outcome;
}

bool PL_Swarmfixer::AddTorrent(Job& job, lt::add_torrent_params params, PL_MessageList& list) {
    lt::error_code error;
    job.handle = m_session->session.add_torrent(std::move(params), error);
    if (error || !job.handle.is_valid()) {
        list.AddKeyFormat(kPL_MessageError, "TORRENT_ADD_ERROR",
                          error ? error.message() : std::string("invalid handle"));
        return false;
    }
    return true;
}

void PL_Swarmfixer::RemoveTorrent(Job& job, PL_MessageList& list) {
    m_session->session.remove_torrent(job.handle);
    const auto end = Clock::now() + kRemoveWait;
    while (job.handle.is_valid() && Clock::now() < end) {
        HandleAlerts(&job, list);
        std::this_thread::sleep_for(kStateCheckInterval);
    }
}

PL_Swarmfixer::Outcome PL_Swarmfixer::AddForDownload(Job& job, PL_MessageList& list) {
    const PL_PatchConfig& config = Config();
    lt::add_torrent_params params = paramsFor(job.info, config);
    job.layout.ApplyTo(params);
    // What the files hold is known (checked just now, or vouched for by the resume data).
    params.have_pieces = job.pieces;
    params.unfinished_pieces = job.unfinishedPieces;
    params.flags |= lt::torrent_flags::no_verify_files;
    if (!AddTorrent(job, std::move(params), list)) return Outcome::Failed;
    lt::torrent_handle& handle = job.handle;
    handle.pause();
    handle.set_max_uploads(torrentLimit(config.maxUploadsPerTorrent));
    handle.set_max_connections(torrentLimit(config.maxConnectionsPerTorrent));
    for (const std::string& url : handle.url_seeds()) handle.remove_url_seed(url);
    handle.resume();
    // Files a killed run completed but did not rename yet.
    for (const lt::file_index_t index : job.layout.StagedAndComplete(job.pieces))
        Finalize(job, static_cast<int>(index));
    return Outcome::Complete;
}

PL_Swarmfixer::Outcome PL_Swarmfixer::Poll(Job& job, PL_MessageList& list) {
    lt::torrent_handle& handle = job.handle;
    PollRound round;
    while (ShouldContinue()) {
        if (!HandleAlerts(&job, list)) return Outcome::Failed;
        const lt::torrent_status status = handle.status();
        const PL_PatchConfig& config = Config();
        ApplyBandwidth();
        if (config.webSeedEnable) {
            addWebSeedsInTime(handle, *job.info, job.item, status.state == lt::torrent_status::downloading, round);
        }
        reportRound(m_owner, status, round);
        PostStats();
        if (complete(status)) {
            for (const lt::file_index_t index :
                 job.layout.StagedAndComplete(handle.status(lt::torrent_handle::query_pieces).pieces)) {
                Finalize(job, static_cast<int>(index));
            }
            if (!job.layout.AnyStaged()) return Outcome::Complete;
        }
        if (round.rechecksLeft > 0 && waitsOnAPieceNeverChecked(status, round)) {
            --round.rechecksLeft;
            round.allThereSince.reset();
            AppendToLog("every byte is there, yet a piece was never checked: the files are checked again");
            handle.force_recheck();
        }
        const int stallSeconds = std::max(1, config.torrentStallTimeout);
        if (stalled(status, stallSeconds, round)) {
            if (!job.lastWebSeedError.empty()) list.AddLine(job.lastWebSeedError, kPL_MessageError);
            list.AddKeyFormat(kPL_MessageError, "TORRENT_STALLED", stallSeconds);
            AppendToLog("no progress for " + std::to_string(stallSeconds) + " s: the item ends");
            return Outcome::Failed;
        }
        waitRound(handle, status.state);
    }
    return Outcome::Stopped;
}

void PL_Swarmfixer::Finalize(Job& job, int fileIndex) {
    const lt::file_index_t index{fileIndex};
    if (job.checking || !job.layout.Staged(index) || job.renaming.count(fileIndex)) return;
    job.renaming.insert(fileIndex);
    // A cache built from the old pack must not outlive it: it goes first, so a kill in between leaves the
    // old pack without a cache (built again) rather than the new pack with a stale one.
    PL_TextureCache_ForgetStaleCache(job.layout.FinalPath(index));
    // The library renames after the writes it still holds for the file, over the old file in one step.
    job.handle.rename_file(index, job.layout.FinalName(index));
}

bool PL_Swarmfixer::SaveResumeData(Job& job, PL_MessageList& list) {
    lt::torrent_handle& handle = job.handle;
    // The library's counters start again when a torrent is paused, as the save below does.
    m_session->payloadDownloaded +=
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, handle.status().total_payload_download));
    m_owner.SetSubText(PL_LocaleTable::Get("TORRENT_SAVING_RESUME_DATA"), false);
    m_owner.PostProgress();
    handle.pause();
    handle.save_resume_data(lt::torrent_handle::flush_disk_cache);
    bool ok = true;
    bool handled = false;
    for (int round = 0; round < kResumeWaitRounds && !handled; ++round) {
        std::vector<lt::alert*> alerts;
        m_session->session.pop_alerts(&alerts);
        for (const lt::alert* alert : alerts) {
            const auto* failed = lt::alert_cast<lt::save_resume_data_failed_alert>(alert);
            const auto* saved = lt::alert_cast<lt::save_resume_data_alert>(alert);
            if (handled || (!(failed && failed->handle == handle) && !(saved && saved->handle == handle))) {
                // Whatever else came meanwhile is handled as in any round, fatal alerts too.
                ok = HandleAlert(&job, alert, list) && ok;
                continue;
            }
            handled = true;
            std::string error;
            if (failed) {
                AppendToLog(PL_TorrentAlert_Text(failed));
            } else if (!PL_TorrentResume_Save(job.resumePath, saved->params, job.layout.Marks(), error)) {
                AppendToLog(error);
            }
        }
        if (!handled) m_session->session.wait_for_alert(kPollInterval);
    }
    handle.resume();
    return ok;
}
