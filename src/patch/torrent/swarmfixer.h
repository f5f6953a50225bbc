#pragma once
// Patches game data by BitTorrent: one libtorrent session shared by every torrent item of a run.
//
// Setup builds the session from the configuration (limits, the listening ports, peer discovery).
// Run takes the torrent items of a list, each once: the random start decides whether the item runs at
// all, its ".torrent" comes over HTTP, and Download adds it to the session with the fast-resume data of
// an earlier run, then polls every 100 ms until the torrent is complete. While it polls it writes fatal
// alerts into the message list and every other alert into <temp>/patch.log, adds the item's own web
// seeds (never those the ".torrent" names) after the configured time of downloading, applies the
// bandwidth the player chose, and reports state, progress, rates, peers, seeds and the time left.
// New fast-resume data is saved when the torrent is complete and when a stop ends the poll early, so
// the next start resumes without checking every file again. SeedAndPause seeds for the configured time
// and pauses the session; the session ends when the object is destroyed.
//
// Names from outside stay inside their folders: a file of the torrent whose path would leave the save
// folder refuses the whole torrent before anything is written, and the fast-resume file's name, taken
// from the URL, is a plain name inside the temp folder.
//
// libtorrent reports trouble through error codes here; anything it throws is caught at the public calls
// and becomes a message line with a false result.
//
// Every call comes from the worker thread; the session runs its own threads inside.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patch/patchers.h"

class PL_MessageList;

struct PL_SwarmfixerOptions {
    // Holds the fast-resume files and patch.log; made when missing.
    std::string tempFolder = "temp";
    // Seconds of the wall clock, the seed of the random start.
    std::function<std::int64_t()> clockSeconds;
    // Whether the player's bandwidth limit also holds for peers and web seeds on the local network and
    // loopback (by default those go unlimited, as the library does).
    bool limitLocalNetwork = false;
};

class PL_Swarmfixer : public PL_TorrentPatcherBase {
public:
    // owner may be null (nothing is reported and the patcher never stops early).
    explicit PL_Swarmfixer(PL_PatcherContext* owner, PL_SwarmfixerOptions options = {});
    // Ends the session; returns when the library has shut it down.
    ~PL_Swarmfixer() override;

    bool Setup(PL_PatchConfig& config, PL_MessageList& list) override;
    bool Run(PL_PatchConfig& config, const std::vector<PL_PatchItem>& items, PL_MessageList& list) override;
    bool SeedAndPause(PL_PatchConfig& config) override;
    void Close() override;

    // The torrent items of the list, in order: random start, fetch, Download, step advance.
    bool FetchAndDownload(const std::vector<PL_PatchItem>& items, PL_PatchConfig& config, PL_MessageList& list);
    // Adds one torrent (the ".torrent" bytes) and polls it until it is complete or the run stops. name
    // names the fast-resume file.
    bool Download(const std::string& torrentBytes, const PL_PatchItem& item, PL_PatchConfig& config,
                  const std::string& name, PL_MessageList& list);
    // Sums the statistics of every torrent of the session into the owner's status record and posts it.
    void PostStats();

    // ---- for tests and benchmarks ----
    // The port the session listens on (0 without a session or listening socket).
    int ListenPort() const;
    bool SessionPaused() const;
    // Bytes of payload downloaded by the torrents Download polled in this session.
    std::uint64_t PayloadDownloaded() const;

private:
    struct Session;

    bool ShouldContinue() const;
    bool DownloadAdded(Session& session, const PL_PatchItem& item, PL_PatchConfig& config,
                       const std::string& resumePath, PL_MessageList& list);
    // Fatal alerts end the download with their text; the others go to the log.
    bool HandleAlerts(PL_MessageList& list);
    // At most one bandwidth choice of the player per round; a new value limits both directions.
    void ApplyBandwidth(PL_PatchConfig& config);
    void AppendToLog(const std::string& line) const;

    PL_PatcherContext* m_owner;
    PL_SwarmfixerOptions m_options;
    std::unique_ptr<Session> m_session;
};
