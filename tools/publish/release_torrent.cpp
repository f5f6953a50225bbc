#include "publish/release_torrent.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>

#include <cstring>
#include <exception>
#include <iterator>

#include "platform/file_replace.h"
#include "platform/file_system.h"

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
