#include "patch/crc/crc_patcher.h"

#include <cmath>
#include <thread>

#include "base/crc32.h"
#include "base/format.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "net/http_fetch.h"
#include "net/object_file_download.h"
#include "patch/crc/crc_list.h"
#include "patch/crc/commit_queue.h"
#include "patch/crc/crc_name.h"
#include "patch/crc/lz_object.h"
#include "patch/crc/object_prefetcher.h"
#include "platform/file_crc32.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace {

constexpr std::size_t kUrlMaxChars = 511;
constexpr int kDownloadAttempts = 3;
constexpr auto kRetryWait = std::chrono::milliseconds(200);
constexpr auto kOldLibWait = std::chrono::milliseconds(2000);
constexpr auto kSpeedInterval = std::chrono::milliseconds(1000);
// A partial object untouched for this long (in FILETIME units: 7 days) is removed after a list ends well.
constexpr std::uint64_t kStalePartialAge = 7ull * 24 * 3600 * 10000000;
// Objects of files up to this size download into memory rather than into a partial file.
constexpr std::uint32_t kInMemoryObjectMax = 4u << 20;
// How often the download's progress reaches the front end while the worker waits for an object.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// The time left is shown once the download has run this long: earlier guesses jump about.
constexpr auto kTimeLeftAfter = std::chrono::milliseconds(1000);
// The checking count reaches the front end at most this often (and once at the end): a post per file
// would cost more than the check itself on a folder of thousands of small files.
constexpr auto kCheckPostInterval = std::chrono::milliseconds(50);

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool endsWithIgnoringCase(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && lowerAscii(text.substr(text.size() - tail.size())) == tail;
}

std::vector<std::string> namePieces(const std::string& name) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (end > start) pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Whether base + name, or a folder on the way to it below base, is a symbolic link.
bool passesThroughLink(const std::string& base, const std::string& name) {
    std::string path = base;
    for (const std::string& piece : namePieces(name)) {
        path += piece;
        PL_FileStatus status;
        if (!PL_FileSystem_StatusNoFollow(path, &status) || status.isLink) return true;
        path += "/";
    }
    return false;
}

std::string sizeText(std::uint64_t bytes) {
    const double value = static_cast<double>(bytes);
    if (value >= 1024.0 * 1024.0 * 1024.0) return PL_Format("%.2f GiB", value / (1024.0 * 1024.0 * 1024.0));
    if (value >= 1024.0 * 1024.0) return PL_Format("%.1f MiB", value / (1024.0 * 1024.0));
    if (value >= 1024.0) return PL_Format("%.1f KiB", value / 1024.0);
    return PL_Format("%u B", bytes);
}

float fraction(std::uint64_t done, std::uint64_t total) {
    const float f = static_cast<float>(done) / static_cast<float>(total);
    return std::isnan(f) ? 0.0f : f;
}

// A pack data file makes the texture cache built from it stale: its two cache files go, and the
// texture cache step builds them again. The extension compares without letter case; the files are
// named from the path as it is, since names on this file system keep their case.
void removeStaleTextureCache(const std::string& localPath) {
    const std::size_t slash = PL_Path_FindLastSeparator(localPath);
    const std::size_t dot = localPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    if (lowerAscii(localPath.substr(dot + 1)) != "qpk") return;
    const std::string stem = localPath.substr(0, dot);
    for (const char* suffix : {"_texcache.qpk", "_texcache.qix"}) {
        const std::string cache = stem + suffix;
        if (PL_FileSystem_Exists(cache)) PL_File_Remove(cache);
    }
}

}  // namespace

PL_CrcPatcher::PL_CrcPatcher(PL_PatcherContext* owner, std::string partialFolder)
    : m_owner(owner), m_partialFolder(std::move(partialFolder)) {}

bool PL_CrcPatcher::Run(const PL_PatchItem& item, PL_PatchConfig& config, PL_MessageList& list) {
    if (!ShouldContinue()) return false;
    std::string versionUrl = PL_Path_Join(item.crcPatchUrl, item.crcVersion);
    std::string listUrl = PL_Path_CutChars(PL_Path_Join(versionUrl, "crclist"), kUrlMaxChars);
    std::string baseUrl = PL_Path_CutChars(versionUrl + "/", kUrlMaxChars);
    PL_Path_ToForwardSlashes(listUrl);
    PL_Path_ToForwardSlashes(baseUrl);

    if (m_owner) {
        m_owner->SetMainText(PL_LocaleTable::Get("TORRENT_STATE_DOWNLOADING_METADATA"));
        m_owner->PostProgress();
    }
    std::string document;
    if (!PL_HttpFetch(document, listUrl, &list, m_connection, [this] { return ShouldContinue(); })) return false;

    // An empty save folder is the current one, not the root.
    const std::string localBase = config.saveDir.empty() ? std::string() : config.saveDir + "/";
    if (!ShouldContinue()) return false;
    std::vector<PL_CrcEntry> entries;
    PL_CrcList_Parse(document, entries);
    return PatchFromList(entries, baseUrl, localBase, localBase, &list);
}

bool PL_CrcPatcher::IsUpToDate(const std::string& base, const PL_CrcEntry& entry) const {
    const std::string path = base + entry.name;
    PL_FileStatus status;
    if (!PL_FileSystem_Status(path, &status) || !status.isRegular || status.size != entry.size) return false;
    if (status.lastWriteTime == entry.LastWriteTime()) return true;
    std::uint32_t crc = 0;
    if (!PL_File_Crc32(path, crc) || crc != entry.crc) return false;
    // The next check then needs no CRC. The time is a change like any other, so it is not made through
    // a link to somewhere outside the save folder.
    if (!passesThroughLink(base, entry.name)) PL_File_SetLastWriteTime(path, entry.LastWriteTime());
    return true;
}

bool PL_CrcPatcher::PatchFromList(const std::vector<PL_CrcEntry>& entries, const std::string& baseUrl,
                                  const std::string& checkBase, const std::string& writeBase, PL_MessageList* list) {
    if (!ShouldContinue()) return false;
    m_filesToDownload = 0;
    m_overallTotalBytes = 0;
    m_overallDoneBytes = 0;
    m_installedBytes = 0;
    m_speedWindowOpen = false;
    m_downloading = false;
    if (entries.empty()) {
        if (list) list->AddLine(PL_LocaleTable::Get("INVALID_CRC_TABLE"), kPL_MessageError);
        return false;
    }
    if (!PL_CrcList_CheckNames(entries, list)) return false;

    const int count = static_cast<int>(entries.size());
    if (m_owner) {
        m_owner->SetMainText(PL_LocaleTable::Get("TORRENT_STATE_CHECKING"));
        m_owner->SetSubText(PL_LocaleTable::Format("CRC_CHECKING_COUNT", 0, count), false);
        m_owner->SetItemName("");
        m_owner->PostProgress();
    }
    std::vector<const PL_CrcEntry*> changed;
    int checked = 0;
    auto lastPost = std::chrono::steady_clock::now();
    for (const PL_CrcEntry& entry : entries) {
        if (!ShouldContinue()) return false;
        if (!IsUpToDate(checkBase, entry)) {
            if (entry.name.find("tamrel.pyc") != std::string::npos) {
                // Compiled scripts of the old release would shadow the new ones.
                PL_File_Rename("lib", "old_lib");
                std::this_thread::sleep_for(kOldLibWait);
            }
            changed.push_back(&entry);
            ++m_filesToDownload;
            m_overallTotalBytes += entry.size;
        }
        ++checked;
        const auto now = std::chrono::steady_clock::now();
        if (m_owner && (checked == count || now - lastPost >= kCheckPostInterval)) {
            lastPost = now;
            m_owner->SetSubText(PL_LocaleTable::Format("CRC_CHECKING_COUNT", checked, count), false);
            m_owner->SetItemProgress(static_cast<float>(checked) / static_cast<float>(count));
            m_owner->PostProgress();
        }
    }
    if (changed.empty()) {
        OnFileDone(PL_CrcEntry{}, 0);
        return true;
    }
    m_installTargets.clear();
    m_sweptFolders.clear();
    m_madeFolders.clear();
    for (const PL_CrcEntry* entry : changed) {
        const std::string localPath = writeBase + entry->name;
        m_installTargets[PL_FileSystem_FolderOf(localPath)].insert(std::string(PL_Path_FileName(localPath)));
    }

    if (m_owner) {
        m_owner->SetMainText(PL_LocaleTable::Get("TORRENT_TOTAL_PROGRESS"));
        m_owner->SetSubText(PL_LocaleTable::Get("TORRENT_STATE_DOWNLOADING"), false);
        m_owner->SetItemName("");
        m_owner->PostProgress();
    }
    m_downloading = true;
    const bool ok = InstallChanged(changed, baseUrl, writeBase, list);
    SyncTouchedFolders();
    m_downloading = false;
    if (ok) {
        RemoveStalePartials();
        OnAllDone();
    }
    return ok;
}

void PL_CrcPatcher::RemoveStalePartials() {
    // A partial object nobody continued for this long belongs to a release that has moved on (another
    // item's partial objects share the folder, so a fresh one is never taken for stale).
    const std::uint64_t now = PL_FileSystem_Now();
    for (const std::string& name : PL_Dir_RegularFiles(m_partialFolder)) {
        if (!name.ends_with(".lz.part")) continue;
        const std::string path = PL_Path_Join(m_partialFolder, name);
        PL_FileStatus status;
        if (PL_FileSystem_Status(path, &status) && status.lastWriteTime + kStalePartialAge < now) PL_File_Remove(path);
    }
}

bool PL_CrcPatcher::InstallChanged(const std::vector<const PL_CrcEntry*>& changed, const std::string& baseUrl,
                                   const std::string& writeBase, PL_MessageList* list) {
    // The partial folder is ours: a failure to make it shows in the download's own line.
    MakePartialFolder();
    std::vector<PL_PrefetchJob> jobs;
    for (const PL_CrcEntry* entry : changed) {
        // Small objects stay in memory: a partial file only pays for itself when there is much to resume.
        // A partial file left by an earlier run is continued all the same.
        const std::string partialPath = PartialPath(*entry);
        jobs.push_back({baseUrl + entry->name + ".lz", partialPath, entry->size,
                        entry->size <= kInMemoryObjectMax && !PL_FileSystem_Exists(partialPath)});
    }
    PL_PrefetchLimits limits;
    limits.attempts = kDownloadAttempts;
    limits.retryWait = kRetryWait;
    PL_ObjectPrefetcher prefetcher(std::move(jobs), limits);
    prefetcher.Start();
    m_prefetcher = &prefetcher;
    m_downloadStart = std::chrono::steady_clock::now();
    m_rateWindowStart = m_downloadStart;
    m_rateWindowBytes = 0;
    m_rateShown = false;

    // Declared before the queue, whose tasks write it.
    std::string failedCommitUrl;
    PL_CommitQueue commits;
    std::string failedUrl;
    bool ok = true;
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const PL_CrcEntry& entry = *changed[i];
        const std::string localPath = writeBase + entry.name;
        const std::string objectUrl = baseUrl + entry.name + ".lz";
        m_currentFileName = entry.name;
        m_fileTotalBytes = entry.size;
        m_fileDoneBytes = 0;
        UpdateProgress();
        bool stopped = false;
        while (!prefetcher.WaitFor(i, kProgressInterval)) {
            if (!ShouldContinue()) {
                stopped = true;
                break;
            }
            ShowDownloadProgress(i);
        }
        if (stopped || !ShouldContinue()) {
            ok = false;
            break;
        }
        ShowDownloadProgress(i);
        prefetcher.TakeMessages(i, list);
        const int result = prefetcher.Result(i);
        bool installed = false;
        if (result == PL_kDownloadComplete) {
            const std::vector<std::uint8_t>* object = prefetcher.ObjectOf(i);
            auto ready = std::make_shared<ReadyInstall>();
            switch (InstallDownloaded(PartialPath(entry), object, localPath, entry, list, ready.get())) {
                case WriteOutcome::Installed:
                    installed = true;
                    commits.Post([this, ready, objectUrl, &failedCommitUrl] {
                        const int error = PutInPlace(*ready);
                        // Read by the worker only once the queue reports the failure.
                        if (error != 0) failedCommitUrl = objectUrl;
                        return error;
                    });
                    break;
                case WriteOutcome::BadObject:
                    // The rest of the attempts fetch the object afresh on this thread, which then puts the
                    // file in place itself.
                    commits.WaitIdle();
                    installed = InstallObject(objectUrl, localPath, entry, list,
                                              kDownloadAttempts - prefetcher.AttemptsUsed(i));
                    break;
                case WriteOutcome::WriteFailed:
                    break;
            }
        }
        prefetcher.Release(i);
        if (!installed) {
            failedUrl = objectUrl;
            ok = false;
            break;
        }
        if (commits.FirstError() != 0) {
            ok = false;
            break;
        }
        OnFileDone(entry, entry.size);
    }
    commits.Finish();
    m_replacedFiles.Finish();
    if (commits.FirstError() != 0) {
        // An earlier file that could not be put in place ends the list, whatever came after it.
        if (list) {
            list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", commits.FirstError());
            list->AddFormat(kPL_MessageError, "%s - %s", PL_LocaleTable::Get("FAILED_DOWNLOAD_FILE"), failedCommitUrl);
        }
        ok = false;
    } else if (!failedUrl.empty() && list && ShouldContinue()) {
        list->AddFormat(kPL_MessageError, "%s - %s", PL_LocaleTable::Get("FAILED_DOWNLOAD_FILE"), failedUrl);
    }
    prefetcher.Cancel();
    m_prefetcher = nullptr;
    return ok;
}

std::string PL_CrcPatcher::PartialPath(const PL_CrcEntry& entry) const {
    return PL_Path_Join(m_partialFolder, PL_Format("%08x-%u-%08x.lz.part", entry.crc, entry.size,
                                                   PL_Crc32(entry.name.data(), entry.name.size())));
}

int PL_CrcPatcher::DownloadObject(const std::string& objectUrl, const std::string& partialPath, PL_MessageList* list) {
    return PL_HttpDownloadObjectToFile(partialPath, objectUrl, list, *this, m_connection);
}

bool PL_CrcPatcher::MakePartialFolder() {
    std::string folder = m_partialFolder.starts_with("/") ? "/" : "";
    bool made = true;
    for (const std::string& piece : namePieces(m_partialFolder)) {
        folder += piece;
        made = PL_Dir_Create(folder);
        folder += "/";
    }
    return made;
}

bool PL_CrcPatcher::InstallObject(const std::string& objectUrl, const std::string& localPath, const PL_CrcEntry& entry,
                                  PL_MessageList* list, int attempts) {
    // The partial folder is ours: a failure to make it shows in the download's own line.
    MakePartialFolder();
    const std::string partialPath = PartialPath(entry);
    // An object that arrives whole but does not unpack to the listed file is a failed attempt like a
    // broken transfer: its partial file is gone, so the next attempt fetches it afresh.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kRetryWait);
        if (!ShouldContinue()) return false;
        const int result = DownloadObject(objectUrl, partialPath, list);
        if (result == PL_kDownloadBadScheme) return false;
        if (result != PL_kDownloadComplete) continue;
        switch (InstallDownloaded(partialPath, nullptr, localPath, entry, list, nullptr)) {
            case WriteOutcome::Installed:
                return true;
            case WriteOutcome::BadObject:
                continue;
            case WriteOutcome::WriteFailed:
                return false;
        }
    }
    return false;
}

PL_CrcPatcher::WriteOutcome PL_CrcPatcher::InstallDownloaded(const std::string& partialPath,
                                                             const std::vector<std::uint8_t>* object,
                                                             const std::string& localPath, const PL_CrcEntry& entry,
                                                             PL_MessageList* list, ReadyInstall* handOver) {
    const bool named = localPath.ends_with(entry.name);
    const std::string writeBase = named ? localPath.substr(0, localPath.size() - entry.name.size())
                                        : PL_FileSystem_FolderOf(localPath) + "/";
    const std::string name = named ? entry.name : std::string(PL_Path_FileName(localPath));
    if (!MakeFolders(writeBase, name, list)) return WriteOutcome::WriteFailed;
    RemoveLeftoverTemporaries(localPath);
    // A release that turned a folder into a file has the folder's files deleted before the patch; the
    // emptied folder gives way to the file (one that still holds something stays, and the write fails).
    PL_Dir_RemoveIfEmpty(localPath);
    // A file that is itself named ".lz" travels as it is.
    const bool unpack = !endsWithIgnoringCase(localPath, ".lz");
    ReadyInstall ready;
    const WriteOutcome outcome = WriteInstalled(partialPath, object, localPath, entry, unpack, list, ready);
    if (outcome != WriteOutcome::Installed) return outcome;
    ready.localPath = localPath;
    ready.partialPath = object ? std::string() : partialPath;
    ready.lastWriteTime = entry.LastWriteTime();
    ready.size = entry.size;
    if (handOver) {
        *handOver = std::move(ready);
        return outcome;
    }
    const int error = PutInPlace(ready);
    if (error != 0) {
        if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", error);
        return WriteOutcome::WriteFailed;
    }
    return outcome;
}

int PL_CrcPatcher::PutInPlace(ReadyInstall& ready) {
    PL_FileHandle replaced;
    if (ready.writer && !ready.writer->Commit(PL_Durability::Deferred, &replaced)) return ready.writer->LastError();
    if (replaced.IsOpen()) m_replacedFiles.Close(std::move(replaced));
    m_touchedFolders.insert(PL_FileSystem_FolderOf(ready.localPath));
    m_durableTimes.Add(ready.localPath, ready.lastWriteTime, ready.size);
    if (!ready.partialPath.empty()) PL_File_Remove(ready.partialPath);
    removeStaleTextureCache(ready.localPath);
    return 0;
}

bool PL_CrcPatcher::MakeFolders(const std::string& writeBase, const std::string& name, PL_MessageList* list) {
    std::vector<std::string> pieces = namePieces(name);
    if (!pieces.empty()) pieces.pop_back();
    std::string folder = writeBase;
    for (const std::string& piece : pieces) {
        folder += piece;
        // Made (and found to be no link) earlier in this list.
        if (m_madeFolders.count(folder)) {
            folder += "/";
            continue;
        }
        PL_FileStatus status;
        if (PL_FileSystem_StatusNoFollow(folder, &status)) {
            if (status.isLink) {
                if (list) list->AddKeyFormat(kPL_MessageError, "CRC_NAME_THROUGH_LINK", name, folder);
                return false;
            }
        }
        if (!PL_Dir_Create(folder)) {
            if (list) list->AddFormat(kPL_MessageError, "Dizin olusturulamadi - %s", name);
            return false;
        }
        m_madeFolders.insert(folder);
        folder += "/";
    }
    return true;
}

PL_CrcPatcher::WriteOutcome PL_CrcPatcher::WriteInstalled(const std::string& partialPath,
                                                          const std::vector<std::uint8_t>* object,
                                                          const std::string& localPath, const PL_CrcEntry& entry,
                                                          bool unpack, PL_MessageList* list, ReadyInstall& ready) {
    auto writer = std::make_unique<PL_ReplacingWriter>();
    if (!writer->Begin(localPath)) {
        if (list) list->AddLine(PL_LocaleTable::Get("FAILED_CREATE_FILE"), kPL_MessageError);
        return WriteOutcome::WriteFailed;
    }
    if (unpack) {
        const bool unpacked =
            object ? PL_LzObject_UnpackInto(object->data(), object->size(), entry, *writer, list, &m_unpackBuffer)
                   : PL_LzObject_UnpackFileInto(partialPath, entry, *writer, list, &m_unpackBuffer);
        if (!unpacked) {
            // Bytes that do not unpack to the listed file are of no use to a later attempt either.
            if (!object) PL_File_Remove(partialPath);
            return WriteOutcome::BadObject;
        }
        ready.writer = std::move(writer);
        return WriteOutcome::Installed;
    }
    // A file that is itself named ".lz" travels as it is, checked against the list all the same.
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool read = true;
    if (object) {
        crc = PL_Crc32(object->data(), object->size());
        size = object->size();
    } else {
        PL_FileStatus status;
        read = PL_File_Crc32(partialPath, crc) && PL_FileSystem_Status(partialPath, &status);
        size = status.size;
    }
    if (!read || size != entry.size || crc != entry.crc) {
        if (list) list->AddKeyFormat(kPL_MessageError, "OBJECT_CRC_MISMATCH", entry.name, crc, entry.crc);
        writer->Abandon();
        if (!object) PL_File_Remove(partialPath);
        return WriteOutcome::BadObject;
    }
    if (object) {
        if (!writer->Write(object->data(), object->size())) {
            if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", writer->LastError());
            writer->Abandon();
            return WriteOutcome::WriteFailed;
        }
        ready.writer = std::move(writer);
        return WriteOutcome::Installed;
    }
    // The partial file is copied in place at once (the copy replaces the file the same way).
    writer->Abandon();
    int error = 0;
    if (!PL_File_CopyReplacing(partialPath, localPath, &error)) {
        if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", error);
        return WriteOutcome::WriteFailed;
    }
    return WriteOutcome::Installed;
}

void PL_CrcPatcher::RemoveLeftoverTemporaries(const std::string& localPath) {
    const std::string folder = PL_FileSystem_FolderOf(localPath);
    if (!m_sweptFolders.insert(folder).second) return;
    std::set<std::string>& names = m_installTargets[folder];
    names.insert(std::string(PL_Path_FileName(localPath)));
    PL_ReplacingWriter_RemoveLeftovers(folder, [&names](const std::string& target) { return names.count(target) > 0; });
}

void PL_CrcPatcher::SyncTouchedFolders() {
    // A file-system sync covers the renames too; the folders need their own only when one failed.
    if (!m_durableTimes.Finish()) {
        for (const std::string& folder : m_touchedFolders) PL_FileSystem_SyncFolder(folder);
    }
    m_touchedFolders.clear();
}

void PL_CrcPatcher::OnProgress(std::uint64_t current, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_speedWindowOpen) {
        m_speedWindowOpen = true;
        m_speedStart = now;
        m_speedBaseBytes = current;
    }
    if (!m_measuredOnce) {
        m_measuredOnce = true;
        m_lastMeasurement = now;
    }
    if (now - m_lastMeasurement >= kSpeedInterval || current == total) {
        // Microseconds rather than millisecond ticks: a small object on a fast link takes less than one.
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_speedStart).count();
        if (current > m_speedBaseBytes && elapsed > 0 && m_owner) {
            const double rate = static_cast<double>(current - m_speedBaseBytes) / (static_cast<double>(elapsed) / 1e6);
            m_owner->SetRates(static_cast<int>(std::fmin(rate, 2147483647.0)), -1);
        }
        m_lastMeasurement = now;
    }
    UpdateProgress();
}

void PL_CrcPatcher::ShowDownloadProgress(std::size_t job) {
    const std::uint64_t position = m_prefetcher->PositionOf(job);
    m_fileDoneBytes = position;
    m_overallDoneBytes = m_installedBytes + position;
    // The speed over the last second; the first one as soon as bytes came, since a small patch may
    // be over before a second has passed.
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t received = m_prefetcher->ReceivedBytes();
    const bool first = !m_rateShown && received > m_rateWindowBytes;
    if (first || now - m_rateWindowStart >= kSpeedInterval) {
        const double seconds = std::chrono::duration<double>(now - m_rateWindowStart).count();
        const double rate = received > m_rateWindowBytes && seconds > 0
                                ? static_cast<double>(received - m_rateWindowBytes) / seconds
                                : 0.0;
        if (m_owner) m_owner->SetRates(static_cast<int>(std::fmin(rate, 2147483647.0)), -1);
        m_rateShown = true;
        m_rateWindowStart = now;
        m_rateWindowBytes = received;
    }
    UpdateProgress();
}

void PL_CrcPatcher::OnFileDone(const PL_CrcEntry&, std::uint64_t size) {
    m_currentFileName.clear();
    m_speedWindowOpen = false;
    m_fileDoneBytes = m_fileTotalBytes;
    // The download counts object bytes, the total counts listed sizes: once a file is in place the
    // amount done is the listed sizes of the files installed, so the amount shown ends at the total.
    m_installedBytes += size;
    m_overallDoneBytes = m_installedBytes;
    UpdateProgress();
}

void PL_CrcPatcher::OnAllDone() {
    m_currentFileName.clear();
    m_fileDoneBytes = m_fileTotalBytes;
    m_overallDoneBytes = m_overallTotalBytes;
    UpdateProgress();
}

int PL_CrcPatcher::SecondsLeft(std::uint64_t done) const {
    if (done >= m_overallTotalBytes) return 0;
    const auto elapsed = std::chrono::steady_clock::now() - m_downloadStart;
    if (done == 0 || elapsed < kTimeLeftAfter) return -1;
    // The pace so far, applied to what is left: it counts installing as well as downloading.
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double left = seconds * static_cast<double>(m_overallTotalBytes - done) / static_cast<double>(done);
    return static_cast<int>(std::fmin(std::ceil(left), 359999.0));
}

bool PL_CrcPatcher::ShouldContinue() { return !m_owner || m_owner->KeepRunning(); }

void PL_CrcPatcher::UpdateProgress() {
    if (!m_owner) return;
    m_owner->SetSubProgress(fraction(m_overallDoneBytes, m_overallTotalBytes), fraction(m_fileDoneBytes, m_fileTotalBytes));
    if (m_downloading) {
        // Object bytes count as they arrive while the total counts listed sizes, so the amount shown
        // never passes the total until the end.
        const std::uint64_t done = std::min(m_overallDoneBytes, m_overallTotalBytes);
        m_owner->SetSubText(PL_LocaleTable::Format("CRC_DOWNLOAD_AMOUNT", PL_LocaleTable::Get("TORRENT_STATE_DOWNLOADING"),
                                                   sizeText(done), sizeText(m_overallTotalBytes)),
                            false);
        m_owner->SetTimeLeft(SecondsLeft(done));
    } else {
        m_owner->SetTimeLeft(-1);
    }
    m_owner->SetItemName(m_currentFileName);
    m_owner->PostProgress();
}
