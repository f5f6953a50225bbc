#include "publish/publisher.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/crc32.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "platform/file_view.h"
#include "publish/crc_list_text.h"
#include "publish/lz_object_writer.h"
#include "publish/object_reuse.h"
#include "publish/patch_document.h"
#include "publish/publish_progress.h"
#include "publish/release_name.h"
#include "publish/release_patcher.h"
#include "publish/release_torrent.h"
#include "publish/release_walk.h"
#include "publish/signing_key.h"
#include "publish/whole_file.h"

namespace fs = std::filesystem;

namespace {

struct STask {
    const PL_ReleaseFile* file;
    std::uint64_t size;
    PL_ListedFile listed;
};

struct SRun {
    SRun(const PL_PublishOptions& runOptions, std::vector<std::string>& runProblems, PL_PublishSummary& runSummary)
        : options(runOptions),
          releaseFolder(runOptions.outFolder + "/" + runOptions.version),
          problems(&runProblems),
          summary(&runSummary) {}

    const PL_PublishOptions& options;
    std::string releaseFolder;
    PL_ObjectReuse reuse;
    PL_PublishProgress* progress = nullptr;
    std::vector<STask> tasks;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;  // guards problems and summary
    std::vector<std::string>* problems;
    PL_PublishSummary* summary;
};

bool CheckSettings(const PL_PublishOptions& options, std::vector<std::string>& problems) {
    const std::size_t before = problems.size();
    // The version goes into URLs unescaped, so it keeps to the characters that mean nothing there.
    const std::string& version = options.version;
    const bool plainVersion = !version.empty() && version != "." && version != ".." &&
                              std::all_of(version.begin(), version.end(), [](char c) {
                                  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._+-", c) != nullptr;
                              });
    if (!plainVersion) {
        problems.push_back("version \"" + PL_ReleaseName_Printable(version) +
                           "\": must be a folder name of letters, digits and . _ + - only");
    }
    const std::string& url = options.baseUrl;
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        problems.push_back("base URL \"" + url + "\": must start with http:// or https://");
    }
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
        problems.push_back("base URL \"" + url + "\": holds a blank or a control character");
    }
    if (!options.configName.empty() &&
        (!PL_ReleaseName_Problem(options.configName).empty() || options.configName == options.version)) {
        problems.push_back("configuration document \"" + options.configName + "\": must be a plain name beside the releases");
    }
    const std::string saveDir = options.saveDir.value_or("");
    if (!saveDir.empty() && (saveDir.front() == '/' || saveDir.front() == '\\' ||
                             fs::path(saveDir).lexically_normal().string().rfind("..", 0) == 0)) {
        problems.push_back("save folder \"" + saveDir + "\": must stay inside the program folder");
    }
    std::error_code error;
    const fs::path game = fs::weakly_canonical(options.gameFolder, error);
    const fs::path out = fs::weakly_canonical(options.outFolder, error);
    const auto [end, ignored] = std::mismatch(game.begin(), game.end(), out.begin(), out.end());
    if (end == game.end()) {
        problems.push_back("out folder " + options.outFolder + ": must not lie inside the game folder");
    }
    return problems.size() == before;
}

// Opens every file once before anything is written, so an unreadable one stops the run with nothing done.
bool CheckReadable(SRun& run, const std::vector<PL_ReleaseFile>& files) {
    bool ok = true;
    for (const auto& file : files) {
        PL_FileHandle handle;
        std::uint64_t size = 0;
        if (!handle.Open(file.path, PL_OpenMode::ReadExisting) || !handle.Size(&size)) {
            run.problems->push_back(file.name + ": cannot be read (" + std::strerror(handle.LastError()) + ")");
            ok = false;
        } else if (size > 0xFFFFFFFFu) {
            run.problems->push_back(file.name + ": a file of 4 GiB or more cannot be listed");
            ok = false;
        } else {
            run.tasks.push_back({&file, size, {}});
        }
    }
    return ok;
}

bool MakeFolders(SRun& run) {
    fs::path folder;
    for (const auto& part : fs::path(run.releaseFolder).lexically_normal()) {
        folder /= part;
        if (!part.empty() && !PL_Dir_Create(folder.string())) {
            run.problems->push_back(folder.string() + ": cannot be created");
            return false;
        }
    }
    for (const auto& task : run.tasks) {
        const std::string& name = task.file->name;
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const std::string folder = run.releaseFolder + "/" + name.substr(0, slash);
            if (!PL_Dir_Create(folder)) {
                run.problems->push_back(folder + ": cannot be created");
                return false;
            }
        }
    }
    return true;
}

bool PublishOne(SRun& run, STask& task, std::string& problem, bool& reused, std::uint64_t& packedSize) {
    const PL_ReleaseFile& file = *task.file;
    PL_FileHandle handle;
    std::uint64_t size = 0, time = 0;
    if (!handle.Open(file.path, PL_OpenMode::ReadExisting) || !handle.Size(&size) || !handle.LastWriteTime(&time)) {
        problem = file.name + ": cannot be read (" + std::strerror(handle.LastError()) + ")";
        return false;
    }
    if (size > 0xFFFFFFFFu) {
        problem = file.name + ": a file of 4 GiB or more cannot be listed";
        return false;
    }
    PL_FileView view;
    if (size > 0 && !view.Map(handle, 0, static_cast<std::size_t>(size), PL_FileView::PageSize(),
                              PL_MapAccess::ReadSequential)) {
        problem = file.name + ": cannot be read (" + std::strerror(view.LastError()) + ")";
        return false;
    }
    const std::uint8_t* data = view.Data();
    const auto length = static_cast<std::size_t>(size);
    task.listed = {file.name, PL_Crc32(data != nullptr ? data : reinterpret_cast<const std::uint8_t*>(""), length),
                   static_cast<std::uint32_t>(size), time};
    const std::string object = run.releaseFolder + "/" + file.name + ".lz";
    const std::string earlier = run.reuse.Find(task.listed);
    reused = !earlier.empty();
    const bool written = reused                               ? PL_Object_Reuse(earlier, object, &problem)
                         : PL_LzObject_TravelsRaw(file.name) ? PL_RawObject_Write(object, data, length, &packedSize, &problem)
                                                             : PL_LzObject_Write(object, data, length, &packedSize, &problem);
    if (!written) {
        return false;
    }
    std::uint64_t sizeAfter = 0, timeAfter = 0;
    if (!handle.Size(&sizeAfter) || !handle.LastWriteTime(&timeAfter) || sizeAfter != size || timeAfter != time) {
        problem = file.name + ": changed while it was published; publish again";
        return false;
    }
    return true;
}

void Worker(SRun& run) {
    for (;;) {
        const std::size_t index = run.next.fetch_add(1);
        if (index >= run.tasks.size() || run.failed.load()) {
            return;
        }
        STask& task = run.tasks[index];
        std::string problem;
        bool reused = false;
        std::uint64_t packedSize = 0;
        const bool ok = PublishOne(run, task, problem, reused, packedSize);
        {
            std::lock_guard<std::mutex> hold(run.lock);
            if (!ok) {
                run.problems->push_back(problem);
                run.failed = true;
                return;
            }
            ++(reused ? run.summary->reused : run.summary->packed);
            run.summary->objectBytes += packedSize;
        }
        run.progress->FileDone(task.file->name, task.size, reused, packedSize);
    }
}

bool PackAll(SRun& run, unsigned jobs) {
    // Largest first, so that one big file started last does not keep every other core idle at the end.
    std::vector<STask> order = run.tasks;
    std::stable_sort(order.begin(), order.end(), [](const STask& a, const STask& b) { return a.size > b.size; });
    run.tasks = std::move(order);
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(run.tasks.size())));
    for (unsigned i = 1; i < count; ++i) {
        threads.emplace_back(Worker, std::ref(run));
    }
    Worker(run);
    for (auto& thread : threads) {
        thread.join();
    }
    return !run.failed;
}

// The release's list of executables: the files with an execute bit, one name a line. The patcher keeps
// the mode of a file it replaces and gives these files their execute bits; a patcher that does not know
// the list never asks for it.
std::string ExecutablesText(const std::vector<STask>& tasks) {
    std::vector<std::string> names;
    for (const STask& task : tasks) {
        PL_FileStatus status;
        if (PL_FileSystem_Status(task.file->path, &status) && (status.permissions & 0111) != 0) {
            names.push_back(task.listed.name);
        }
    }
    std::sort(names.begin(), names.end());
    std::string text = "# files of the release that are programs\r\n";
    for (const std::string& name : names) text += name + "\r\n";
    return text;
}

bool WriteText(const std::string& path, const std::string& text, std::vector<std::string>& problems) {
    int error = 0;
    if (!PL_File_ReplaceContents(path, text.data(), text.size(), &error)) {
        problems.push_back(path + ": cannot be written (" + std::strerror(error) + ")");
        return false;
    }
    return true;
}

// The new patcher and the key that signs it are read before anything is written, so a missing file or a
// wrong password stops the run while nothing has changed.
bool PreparePatcher(const PL_PublishOptions& options, std::optional<PL_ReleasePatcher>& patcher,
                    PL_MinisignSecretKey& key, std::vector<std::string>& problems) {
    if (options.patcher.empty()) {
        if (!options.signingKey.empty()) problems.push_back("--sign signs the new patcher: give it with --patcher");
        return options.signingKey.empty();
    }
    patcher.emplace();
    if (!PL_ReleasePatcher_Prepare(options.patcher, *patcher, problems)) return false;
    std::string problem;
    if (!options.signingKey.empty() && !PL_SigningKey_Load(options.signingKey, key, problem)) {
        problems.push_back(problem);
        return false;
    }
    return true;
}

std::string PatcherUrl(const PL_PublishOptions& options, const PL_ReleasePatcher& patcher) {
    std::string url = options.baseUrl;
    if (url.empty() || url.back() != '/') url += '/';
    return url + options.version + "/" + patcher.objectName;
}

// The document is read and updated before anything is written, so one that cannot be read stops the run
// while nothing has changed.
bool PrepareDocument(const PL_PublishOptions& options, const PL_ReleasePatcher* patcher, std::string& text,
                     std::vector<std::string>& problems) {
    const std::string path = options.outFolder + "/" + options.configName;
    std::string existing;
    if (!PL_WholeFile_Read(path, existing) && PL_FileSystem_Exists(path)) {
        problems.push_back(path + ": cannot be read");
        return false;
    }
    std::string error;
    PL_PatchDocument document{options.baseUrl, options.version, options.saveDir, {}, {}};
    if (options.torrent) {
        document.torrentUrl = PL_ReleaseTorrent_Url(options.baseUrl, options.version);
        document.seedUrl = PL_ReleaseTorrent_SeedUrl(options.baseUrl, options.version);
    }
    if (patcher) {
        document.patcher = PL_DocumentPatcher{PatcherUrl(options, *patcher), patcher->crc, patcher->name};
    }
    if (!PL_PatchDocument_Update(existing, document, &text, &error)) {
        problems.push_back(path + ": " + error);
        return false;
    }
    return true;
}

}  // namespace

bool PL_Publish_Run(const PL_PublishOptions& options, std::FILE* progressStream, PL_PublishSummary& summary,
                    std::vector<std::string>& problems) {
    if (!CheckSettings(options, problems)) {
        return false;
    }
    std::optional<PL_ReleasePatcher> patcher;
    PL_MinisignSecretKey signingKey;
    if (!PreparePatcher(options, patcher, signingKey, problems)) {
        return false;
    }
    std::string documentText;
    if (!options.configName.empty() &&
        !PrepareDocument(options, patcher ? &*patcher : nullptr, documentText, problems)) {
        return false;
    }
    std::vector<PL_ReleaseFile> files;
    if (!PL_Release_Walk(options.gameFolder, files, problems)) {
        return false;
    }
    if (patcher) {
        std::vector<std::string> names;
        for (const auto& file : files) names.push_back(file.name);
        const std::vector<std::string> collisions = PL_ReleasePatcher_Collisions(*patcher, names);
        problems.insert(problems.end(), collisions.begin(), collisions.end());
        if (!collisions.empty()) return false;
    }
    SRun run(options, problems, summary);
    if (!CheckReadable(run, files)) {
        return false;
    }
    if (run.tasks.empty()) {
        problems.push_back(options.gameFolder + ": holds no file; the patcher refuses an empty list");
        return false;
    }
    for (const auto& folder : options.previous) {
        if (!run.reuse.AddRelease(folder)) {
            problems.push_back(folder + ": holds no crclist to take objects from");
            return false;
        }
    }
    if (!MakeFolders(run)) {
        return false;
    }
    if (options.reuseReleasesInOut) {
        run.reuse.AddReleasesIn(options.outFolder);
    }
    summary.files = run.tasks.size();
    for (const auto& task : run.tasks) {
        summary.bytes += task.size;
    }
    PL_PublishProgress progress(progressStream, run.tasks.size(), summary.bytes);
    run.progress = &progress;
    progress.StartTicking();
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const bool packed = PackAll(run, jobs);
    progress.Finish();
    if (!packed) {
        return false;
    }
    // Before the document, which is what sends players to it.
    if (patcher && !PL_ReleasePatcher_Write(*patcher, run.releaseFolder,
                                            options.signingKey.empty() ? nullptr : &signingKey, problems)) {
        return false;
    }
    std::vector<PL_ListedFile> listed;
    for (const auto& task : run.tasks) {
        listed.push_back(task.listed);
    }
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Before the list, so a patcher that finds the list finds its executables too.
    if (!WriteText(run.releaseFolder + "/executables", ExecutablesText(run.tasks), problems) ||
        !WriteText(run.releaseFolder + "/crclist", PL_CrcList_Format(listed), problems)) {
        return false;
    }
    // Before the document, which is what sends players to it.
    if (options.torrent && !PL_ReleaseTorrent_Write(files, run.releaseFolder,
                                                    PL_ReleaseTorrent_SeedUrl(options.baseUrl, options.version), problems)) {
        return false;
    }
    if (!options.configName.empty()) {
        return WriteText(options.outFolder + "/" + options.configName, documentText, problems);
    }
    return true;
}
