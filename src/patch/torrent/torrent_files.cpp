#include "patch/torrent/torrent_files.h"

#include <libtorrent/torrent_info.hpp>

#include "base/message_list.h"
#include "base/path.h"
#include "net/http_request_target.h"
#include "patch/torrent/torrent_layout.h"
#include "platform/file_paths.h"

namespace lt = libtorrent;

namespace {

bool startsWithFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           PL_Path_IsSeparator(path[folder.size()]);
}

}  // namespace

void PL_TorrentFiles_StripRoot(lt::torrent_info& info) {
    const lt::file_storage& files = info.files();
    const std::string root = info.name();
    if (root.empty()) return;
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index)) continue;
        const std::string path = files.file_path(index);
        if (startsWithFolder(path, root)) info.rename_file(index, path.substr(root.size() + 1));
    }
}

std::string PL_TorrentFiles_WebSeedUrl(const lt::torrent_info& info, const std::string& url) {
    // The original names: the root folder is stripped and files are staged only in the renamed ones.
    const lt::file_storage& original = info.orig_files();
    if (original.num_files() != 1 || url.empty() || url.back() != '/') return url;
    const std::string path = original.file_path(lt::file_index_t{0});
    return path == original.name() ? url : url + PL_Http_EscapeObjectPath(path);
}

std::string PL_TorrentFiles_LinkTarget(const lt::torrent_info& info, lt::file_index_t index) {
    const std::string target = info.files().symlink(index);
    const std::string root = info.name();
    return info.num_files() > 1 && !root.empty() && startsWithFolder(target, root) ? target.substr(root.size() + 1)
                                                                                   : target;
}

bool PL_TorrentFiles_AvoidOwnFiles(const lt::torrent_info& info, const std::string& saveDir,
                                   const std::vector<std::string>& ownFiles, const std::vector<std::string>& ownFolders,
                                   PL_MessageList& list) {
    std::vector<std::string> files, folders;
    for (const std::string& file : ownFiles) files.push_back(PL_Path_Resolved(file));
    for (const std::string& folder : ownFolders) folders.push_back(PL_Path_Resolved(folder));
    const lt::file_storage& storage = info.files();
    for (const lt::file_index_t index : storage.file_range()) {
        if (storage.pad_file_at(index)) continue;
        const std::string name = storage.file_path(index);
        const std::string path = PL_Path_Resolved((saveDir.empty() ? std::string(".") : saveDir) + "/" + name);
        bool reserved = name.ends_with(PL_TorrentLayout::kStagingSuffix);
        for (const std::string& file : files) reserved = reserved || path == file;
        for (const std::string& folder : folders) reserved = reserved || PL_Path_IsInside(path, folder);
        if (reserved) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_PATH_RESERVED", name);
            return false;
        }
    }
    return true;
}

bool PL_TorrentFiles_StayInside(const lt::torrent_info& info, PL_MessageList& list) {
    const lt::file_storage& files = info.files();
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index)) continue;
        std::string path = files.file_path(index);
        bool inside = !path.empty() && PL_Path_IsContainedRelative(path);
        if (inside && (files.file_flags(index) & lt::file_storage::flag_symlink)) {
            path = PL_TorrentFiles_LinkTarget(info, index);
            inside = PL_Path_IsContainedRelative(path);
        }
        if (!inside) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_PATH_OUTSIDE_SAVE_DIR", path);
            return false;
        }
    }
    return true;
}
