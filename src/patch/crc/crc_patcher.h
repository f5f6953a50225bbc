#pragma once
// Brings the files of one CRC item up to date: fetches the item's CRC list, checks every listed file
// against it (size and last-write time from one status call, the CRC-32 only when those differ), and
// installs every changed file from its ".lz" object.
//
// Order of what the worker sees: "downloading file information" while the list comes; "checking" with
// the count of files checked; "total progress" / "downloading" with the file being installed, its
// fraction, bytes done of the run's total, the speed and the time left; the last file reported done.
// Objects download ahead of the installs on a thread of their own (object_prefetcher.h), but the
// worker reports them strictly in list order: a file is shown from its download to its install.
//
// An install never touches the live file until the new content is whole and checked:
//   1. the object downloads into a partial file <partial folder>/<crc>-<size>-<name key>.lz.part. The
//      key holds the listed CRC-32 and size and a hash of the name, so a list that changes a file can
//      never continue the prefix of another version; a partial left by a stopped or killed run is
//      continued by the next one.
//   2. it unpacks into a temporary file beside the target and is checked against the listed size and
//      CRC-32; a mismatch is a failed attempt with its own line: the partial file is removed (its bytes
//      are of no use), the live file stays as it was, and the next of the three attempts downloads
//      the object afresh.
//      Files of 1 MiB and more are written past the page cache (direct I/O where the file system
//      offers it): the game does not read them now, they would only push out what the player has
//      cached, and the sync at the end then has little left to write.
//   3. the temporary file is renamed over the target, and the partial file is removed. The replaced
//      file is closed on a thread of its own (replaced_files.h), since freeing its blocks can wait for
//      the disk.
// A temporary file that a killed run left beside a file this run installs is removed before the file is
// written, once per folder, so interrupted runs do not pile up dead copies in the game folder.
// Durability: each rename is atomic but not synced on its own (PL_Durability::Deferred), so a list of
// thousands of small files does not pay one disk flush each. The listed last-write time is what tells a
// later check that a file is whole without reading it, so it goes onto an installed file only once the
// file's contents are on disk (durable_times.h): the file system is synced in the background every batch
// of installed bytes and once more when the list ends (also when it ends early), each sync followed by
// the times of the files it covered; the touched folders get syncs of their own only when a sync failed. A power loss before that
// leaves installed files with another time, so the next start compares them by CRC and installs again
// whatever the loss damaged; a kill at any moment leaves every file old or new.
//
// Names from the list are refused as a whole before anything is touched when one of them would leave the
// save folder; a name whose folders pass through a symbolic link is refused when its turn comes, and
// nothing is written for it.
//
// Every call comes from the worker thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/http_connection.h"
#include "net/object_download.h"
#include "platform/file_replace.h"
#include "patch/crc/crc_entry.h"
#include "patch/crc/durable_times.h"
#include "patch/crc/lz_object.h"
#include "patch/crc/replaced_files.h"
#include "patch/patchers.h"

class PL_MessageList;
class PL_ObjectPrefetcher;

class PL_CrcPatcher : public PL_CrcPatcherBase, public PL_DownloadHooks {
public:
    // owner may be null (the patcher then runs without reporting and never stops early).
    // partialFolder holds partial objects; it is made when needed.
    explicit PL_CrcPatcher(PL_PatcherContext* owner, std::string partialFolder = "temp/objects");

    bool Run(const PL_PatchItem& item, PL_MessageList& list) override;

    // One run over a parsed list. checkBase and writeBase end with "/" (or are empty for the current
    // folder); they name the same folder in every call the system makes.
    bool PatchFromList(const std::vector<PL_CrcEntry>& entries, const std::string& baseUrl,
                       const std::string& checkBase, const std::string& writeBase, PL_MessageList* list);

    // Puts the object at objectUrl in place as localPath (entry gives the name, size, CRC and time).
    bool InstallObject(const std::string& objectUrl, const std::string& localPath, const PL_CrcEntry& entry,
                       PL_MessageList* list, int attempts = 3);
    // One download attempt into partialPath: 1 done, 0 failed, -1 a URL that cannot be used.
    int DownloadObject(const std::string& objectUrl, const std::string& partialPath, PL_MessageList* list);

    // ---- progress hooks ----
    virtual void OnProgress(std::uint64_t current, std::uint64_t total) override;
    virtual void OnFileDone(const PL_CrcEntry& entry, std::uint64_t size);
    virtual void OnAllDone();
    bool ShouldContinue() override;
    // Copies the counters into the owner's status record and posts it.
    void UpdateProgress();

    std::uint64_t& FileDoneBytes() override { return m_fileDoneBytes; }
    std::uint64_t& OverallDoneBytes() override { return m_overallDoneBytes; }

    // ---- counters of the current run ----
    int FilesToDownload() const { return m_filesToDownload; }
    std::uint64_t FileTotalBytes() const { return m_fileTotalBytes; }
    std::uint64_t OverallTotalBytes() const { return m_overallTotalBytes; }
    const std::string& CurrentFileName() const { return m_currentFileName; }

    // Where the object of entry downloads to.
    std::string PartialPath(const PL_CrcEntry& entry) const;

private:
    // Installs the changed files in list order while their objects download ahead on another thread.
    bool InstallChanged(const std::vector<const PL_CrcEntry*>& changed, const std::string& baseUrl,
                        const std::string& writeBase, PL_MessageList* list);
    bool MakePartialFolder();
    void RemoveStalePartials();
    // Progress, speed and time left while the worker waits for object `job` of the prefetcher.
    void ShowDownloadProgress(std::size_t job);
    // Estimated seconds until the files are installed; negative while unknown.
    int SecondsLeft(std::uint64_t done) const;
    bool IsUpToDate(const std::string& base, const PL_CrcEntry& entry) const;
    bool MakeFolders(const std::string& writeBase, const std::string& name, PL_MessageList* list);
    enum class WriteOutcome { Installed, BadObject, WriteFailed };
    // Puts a whole downloaded object in place; the partial file goes once the file is installed.
    // A file written to its temporary file and checked, waiting to be put in place.
    struct ReadyInstall {
        std::unique_ptr<PL_ReplacingWriter> writer;  // null when the file is in place already
        std::string localPath;
        std::string partialPath;  // removed once the file is in place; empty for none
        std::uint64_t lastWriteTime = 0;
        std::uint64_t size = 0;
    };
    // object holds the object when it was downloaded into memory; otherwise it is in partialPath. With
    // handOver the checked file waits there to be put in place by PutInPlace; without, it is put in
    // place now.
    WriteOutcome InstallDownloaded(const std::string& partialPath, const std::vector<std::uint8_t>* object,
                                   const std::string& localPath, const PL_CrcEntry& entry, PL_MessageList* list,
                                   ReadyInstall* handOver);
    WriteOutcome WriteInstalled(const std::string& partialPath, const std::vector<std::uint8_t>* object,
                                const std::string& localPath, const PL_CrcEntry& entry, bool unpack,
                                PL_MessageList* list, ReadyInstall& ready);
    // Renames the file over its target and does what follows an install; 0, or the errno of the rename.
    int PutInPlace(ReadyInstall& ready);
    void SyncTouchedFolders();
    void RemoveLeftoverTemporaries(const std::string& localPath);

    PL_PatcherContext* m_owner;
    std::string m_partialFolder;
    PL_HttpConnection m_connection;

    int m_filesToDownload = 0;
    std::uint64_t m_fileDoneBytes = 0;
    std::uint64_t m_fileTotalBytes = 0;
    std::uint64_t m_overallDoneBytes = 0;
    std::uint64_t m_overallTotalBytes = 0;
    std::uint64_t m_installedBytes = 0;  // listed sizes of the files installed by this list
    std::uint64_t m_speedBaseBytes = 0;
    std::string m_currentFileName;
    // Start of the current speed window; unset when no window is open.
    std::chrono::steady_clock::time_point m_speedStart{};
    bool m_speedWindowOpen = false;
    std::chrono::steady_clock::time_point m_lastMeasurement{};
    bool m_measuredOnce = false;
    // Whether the sub text shows the byte counts (the download phase).
    bool m_downloading = false;
    // The download thread of the install phase, while it runs.
    PL_ObjectPrefetcher* m_prefetcher = nullptr;
    std::chrono::steady_clock::time_point m_downloadStart{};
    std::chrono::steady_clock::time_point m_rateWindowStart{};
    std::uint64_t m_rateWindowBytes = 0;
    bool m_rateShown = false;
    PL_UnpackBuffer m_unpackBuffer;
    PL_ReplacedFiles m_replacedFiles;
    std::set<std::string> m_touchedFolders;
    // The file names this run installs, by folder, and the folders already cleared of leftovers.
    std::map<std::string, std::set<std::string>> m_installTargets;
    std::set<std::string> m_sweptFolders;
    std::set<std::string> m_madeFolders;
    // Installed files waiting for their listed last-write time until their contents are durable.
    PL_DurableTimes m_durableTimes;
};
