#pragma once
// Patches game data by BitTorrent: one libtorrent session shared by every torrent item of a run.
//
// Setup builds the session from the configuration (limits, the listening ports, peer discovery).
// Run takes the torrent items of a list, each once: the random start decides whether the item runs at
// all (a run that verifies the files runs every item), its ".torrent" comes over HTTP, and Download brings its files up to date:
//   - The piece state of an earlier run comes from the torrent's fast-resume file only when every file
//     is as that run left it (resume_file.h) and the owner does not ask to verify the files; otherwise
//     the files on disk are checked first.
//   - Files that are not complete are built beside the game's files and renamed over them one by one as
//     each completes (torrent_layout.h), so a run killed at any moment leaves each file wholly old or
//     wholly new.
//   - The torrent is then polled every 100 ms until it is complete: fatal alerts of this torrent end the
//     item with their text, every other alert goes to <temp>/patch.log; the item's own web seeds (never
//     those the ".torrent" names) join after the configured time of downloading, and one the library
//     bans for a corrupt piece joins again a few times before the item fails; the player's bandwidth
//     limit is applied; state, progress, rates, peers, seeds and the time left are reported. An item
//     that makes no progress for the configured time ends with a line that says so.
//   - Fast-resume data is saved on every way out (complete, stopped, failed), so the next start goes on
//     where this one ended.
// A stopped item returns true but is not counted as done. SeedAndPause seeds for the configured time
// (the player's bandwidth limit holds there too) and pauses the session; the session ends when the
// object is destroyed.
//
// Names from outside stay inside their folders: a file of the torrent whose path would leave the save
// folder, or would replace one of the program's own files, refuses the whole torrent before anything
// is written.
//
// libtorrent reports trouble through error codes here; anything it throws is caught at the public calls
// and becomes a message line with a false result.
//
// Every call comes from the worker thread; the session runs its own threads inside. The configuration
// is read through the context; the bandwidth limit in force is this object's own.

#include <libtorrent/fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patch/patchers.h"

class PL_MessageList;

struct PL_SwarmfixerOptions {
    // Holds the fast-resume files and patch.log; made when missing. No torrent may write inside it.
    std::string tempFolder = "temp";
    // Seconds of the wall clock, the seed of the random start.
    std::function<std::int64_t()> clockSeconds;
    // Whether the player's bandwidth limit also holds for peers and web seeds on the local network and
    // loopback (by default those go unlimited, as the library does).
    bool limitLocalNetwork = false;
    // How many times a web seed that the library banned for a corrupt piece joins again before the item
    // fails.
    int webSeedRejoins = 3;
};

class PL_Swarmfixer : public PL_TorrentPatcherBase {
public:
    explicit PL_Swarmfixer(PL_PatcherContext& owner, PL_SwarmfixerOptions options = {});
    // Ends the session; returns when the library has shut it down.
    ~PL_Swarmfixer() override;

    bool Setup(PL_MessageList& list) override;
    bool Run(const std::vector<PL_PatchItem>& items, PL_MessageList& list) override;
    bool SeedAndPause(PL_MessageList& list) override;
    void Close() override;

    // The torrent items of the list, in order: random start, fetch, Download, step advance.
    bool FetchAndDownload(const std::vector<PL_PatchItem>& items, PL_MessageList& list);
    // Brings the files of one torrent (the ".torrent" bytes) up to date, or stops early when the run stops
    // (true either way).
    bool Download(const std::string& torrentBytes, const PL_PatchItem& item, PL_MessageList& list);
    // Sums the statistics of every torrent of the session into the owner's status record and posts it.
    void PostStats();

    // The bandwidth limit in force (bytes per second, 0 for none).
    int RateLimit() const { return m_rateLimit; }

    // ---- for tests and benchmarks ----
    // The port the session listens on (0 without a session or listening socket).
    int ListenPort() const;
    bool SessionPaused() const;
    // Bytes of payload downloaded by the torrents Download polled in this session.
    std::uint64_t PayloadDownloaded() const;

private:
    struct Session;
    struct Job;
    enum class Outcome { Complete, Stopped, Failed };

    bool ShouldContinue() const;
    const PL_PatchConfig& Config() const { return m_owner.Config(); }
    // Pops every alert waiting. Fatal alerts of the job's torrent add their line and make the result
    // false; the rest go to the log, and the job learns of its completed and renamed files.
    bool HandleAlerts(Job* job, PL_MessageList& list);
    bool HandleAlert(Job* job, const libtorrent::alert* alert, PL_MessageList& list);
    // At most one bandwidth choice of the player per round; a new value limits both directions.
    void ApplyBandwidth();
    void AppendToLog(const std::string& line) const;

    // ---- one item (swarmfixer_download.cpp) ----
    Outcome DownloadChecked(Job& job, PL_MessageList& list);
    // Checks the files on disk (nothing is downloaded meanwhile) and fills the job's pieces.
    Outcome CheckFiles(Job& job, PL_MessageList& list);
    Outcome AddForDownload(Job& job, PL_MessageList& list);
    Outcome Poll(Job& job, PL_MessageList& list);
    // Renames a staged file over its final name once all its pieces have passed.
    void Finalize(Job& job, int fileIndex);
    // Saves the fast-resume data; false when a fatal alert came meanwhile.
    bool SaveResumeData(Job& job, PL_MessageList& list);
    bool AddTorrent(Job& job, libtorrent::add_torrent_params params, PL_MessageList& list);
    // Takes the job's torrent out of the session and waits until it is gone.
    void RemoveTorrent(Job& job, PL_MessageList& list);

    PL_PatcherContext& m_owner;
    PL_SwarmfixerOptions m_options;
    std::unique_ptr<Session> m_session;
    int m_rateLimit = 0;
};
