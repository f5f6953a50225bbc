#include "publish/release_torrent.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <cstring>
#include <exception>
#include <iterator>
#include <map>

#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "publish/release_name.h"

namespace lt = libtorrent;

namespace {

std::string withoutSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool makeFoldersFor(const std::string& root, const std::string& name, std::vector<std::string>& problems) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = root + "/" + name.substr(0, slash);
        if (!PL_Dir_Create(folder)) {
            problems.push_back(folder + ": cannot be created");
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> PL_ReleaseTorrent_Collisions(const std::vector<std::string>& names) {
    const std::string seedFolder = std::string("seed/") + kPL_ReleaseTorrentName + "/";
    struct SWritten {
        std::string name;
        bool seed;
    };
    std::multimap<std::string, SWritten> files;  // folded path below the release folder -> who writes it
    std::map<std::string, SWritten> folders;     // folded folder -> one who needs it
    for (const auto& name : names) {
        for (const SWritten& written : {SWritten{name, false}, SWritten{name, true}}) {
            const std::string path = PL_ReleaseName_Fold(written.seed ? seedFolder + name : name + ".lz");
            files.emplace(path, written);
            for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                folders.emplace(path.substr(0, slash), written);
            }
        }
    }
    std::vector<std::string> lines;
    const auto describe = [&](const SWritten& w) {
        return (w.seed ? "the web-seed copy of \"" : "the object of \"") + PL_ReleaseName_Printable(w.name) + "\"";
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        const auto next = std::next(it);
        if (next != files.end() && next->first == it->first && (it->second.seed || next->second.seed)) {
            lines.push_back(describe(it->second) + " and " + describe(next->second) + " would be one file (--torrent)");
        }
        const auto folder = folders.find(it->first);
        if (folder != folders.end() && (it->second.seed || folder->second.seed)) {
            lines.push_back(describe(it->second) + " would be written where " + describe(folder->second) +
                            " needs a folder (--torrent)");
        }
    }
    return lines;
}

std::string PL_ReleaseTorrent_SeedUrl(const std::string& baseUrl, const std::string& version) {
    return withoutSlash(baseUrl) + "/" + version + "/seed/";
}

std::string PL_ReleaseTorrent_Url(const std::string& baseUrl, const std::string& version) {
    return withoutSlash(baseUrl) + "/" + version + "/" + kPL_ReleaseTorrentName + ".torrent";
}

bool PL_ReleaseTorrent_Write(const std::vector<PL_ReleaseFile>& files, const std::string& releaseFolder,
                             const std::string& seedUrl, std::vector<std::string>& problems) {
    const std::string seedFolder = releaseFolder + "/seed";
    const std::string root = seedFolder + "/" + kPL_ReleaseTorrentName;
    if (!PL_Dir_Create(seedFolder) || !PL_Dir_Create(root)) {
        problems.push_back(root + ": cannot be created");
        return false;
    }
    lt::file_storage storage;
    for (const PL_ReleaseFile& file : files) {
        if (!makeFoldersFor(root, file.name, problems)) return false;
        // A copy, not a link: a game file edited in place later must not change a published release.
        int error = 0;
        if (!PL_File_CopyReplacing(file.path, root + "/" + file.name, &error)) {
            problems.push_back(file.name + ": cannot be placed in the web seed (" + std::strerror(error) + ")");
            return false;
        }
        PL_FileStatus status;
        if (!PL_FileSystem_Status(root + "/" + file.name, &status)) {
            problems.push_back(file.name + ": cannot be read in the web seed");
            return false;
        }
        storage.add_file(std::string(kPL_ReleaseTorrentName) + "/" + file.name, static_cast<std::int64_t>(status.size));
    }
    try {
        lt::create_torrent torrent(storage, 0, lt::create_torrent::v1_only);
        torrent.add_url_seed(seedUrl);
        torrent.set_creator("swarmfix-publish");
        lt::error_code error;
        lt::set_piece_hashes(torrent, seedFolder, error);
        if (error) {
            problems.push_back(seedFolder + ": cannot be hashed (" + error.message() + ")");
            return false;
        }
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), torrent.generate());
        const std::string path = releaseFolder + "/" + kPL_ReleaseTorrentName + ".torrent";
        int writeError = 0;
        if (!PL_File_ReplaceContents(path, bytes.data(), bytes.size(), &writeError)) {
            problems.push_back(path + ": cannot be written");
            return false;
        }
    } catch (const std::exception& error) {
        problems.push_back(std::string("the torrent cannot be made: ") + error.what());
        return false;
    }
    return true;
}
