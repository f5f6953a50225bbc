#include "patch/torrent/torrent_files.h"

#include <libtorrent/torrent_info.hpp>

#include "base/message_list.h"
#include "base/path.h"

namespace lt = libtorrent;

void PL_TorrentFiles_StripRoot(lt::torrent_info& info) {
    const lt::file_storage& files = info.files();
    const std::string root = info.name();
    if (root.empty()) return;
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index)) continue;
        const std::string path = files.file_path(index);
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
            PL_Path_IsSeparator(path[root.size()])) {
            info.rename_file(index, path.substr(root.size() + 1));
        }
    }
}

bool PL_TorrentFiles_StayInside(const lt::torrent_info& info, PL_MessageList& list) {
    const lt::file_storage& files = info.files();
    for (const lt::file_index_t index : files.file_range()) {
        if (files.pad_file_at(index)) continue;
        std::string path = files.file_path(index);
        bool inside = !path.empty() && PL_Path_IsContainedRelative(path);
        if (inside && (files.file_flags(index) & lt::file_storage::flag_symlink)) {
            path = files.symlink(index);
            inside = PL_Path_IsContainedRelative(path);
        }
        if (!inside) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_PATH_OUTSIDE_SAVE_DIR", path);
            return false;
        }
    }
    return true;
}
