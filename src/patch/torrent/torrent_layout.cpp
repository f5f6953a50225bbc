#include "patch/torrent/torrent_layout.h"

#include <libtorrent/download_priority.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cstring>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "patch/texcache/texture_cache_names.h"
#include "patch/torrent/torrent_files.h"
#include "platform/file_copy.h"
#include "platform/file_links.h"
#include "platform/file_paths.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace lt = libtorrent;

PL_TorrentLayout::PL_TorrentLayout(std::shared_ptr<const lt::torrent_info> info, std::string saveDir)
    : m_info(std::move(info)),
      m_saveDir(std::move(saveDir)),
      m_staged(static_cast<std::size_t>(m_info->num_files()), false) {}

bool PL_TorrentLayout::HoldsData(lt::file_index_t index) const {
    const lt::file_flags_t flags = m_info->files().file_flags(index);
    return !(flags & lt::file_storage::flag_pad_file) && !(flags & lt::file_storage::flag_symlink);
}

bool PL_TorrentLayout::AnyStaged() const { return std::find(m_staged.begin(), m_staged.end(), true) != m_staged.end(); }

std::string PL_TorrentLayout::FinalName(lt::file_index_t index) const { return m_info->files().file_path(index); }

std::string PL_TorrentLayout::StagingName(lt::file_index_t index) const {
    return FinalName(index) + std::string(kStagingSuffix);
}

std::string PL_TorrentLayout::FinalPath(lt::file_index_t index) const {
    return m_saveDir.empty() ? FinalName(index) : PL_Path_Join(m_saveDir, FinalName(index));
}

std::string PL_TorrentLayout::StagingPath(lt::file_index_t index) const {
    return FinalPath(index) + std::string(kStagingSuffix);
}

PL_TorrentFileMark PL_TorrentLayout::MarkNow(lt::file_index_t index, bool staged) const {
    PL_TorrentFileMark mark;
    mark.staged = staged;
    if (!HoldsData(index)) return mark;
    PL_FileStatus status;
    if (PL_FileSystem_Status(staged ? StagingPath(index) : FinalPath(index), &status) && status.isRegular) {
        mark.exists = true;
        mark.size = status.size;
        mark.lastWriteTime = status.lastWriteTime;
    }
    return mark;
}

std::vector<PL_TorrentFileMark> PL_TorrentLayout::Marks() const {
    std::vector<PL_TorrentFileMark> marks;
    for (const lt::file_index_t index : m_info->files().file_range()) marks.push_back(MarkNow(index, Staged(index)));
    return marks;
}

void PL_TorrentLayout::FindStagedOnDisk() {
    for (const lt::file_index_t index : m_info->files().file_range()) {
        SetStaged(index, HoldsData(index) && MarkNow(index, true).exists);
    }
}

bool PL_TorrentLayout::AnyFileExists() const {
    for (const lt::file_index_t index : m_info->files().file_range()) {
        if (MarkNow(index, Staged(index)).exists) return true;
    }
    return false;
}

bool PL_TorrentLayout::HasPieces(lt::file_index_t index, const PL_TorrentPieces& pieces, bool all) const {
    const lt::file_storage& files = m_info->files();
    const std::int64_t size = files.file_size(index);
    if (size == 0) return all;
    const lt::piece_index_t first = files.map_file(index, 0, 0).piece;
    const lt::piece_index_t last = files.map_file(index, size - 1, 0).piece;
    for (lt::piece_index_t piece = first; piece <= last; ++piece) {
        const bool have = piece < lt::piece_index_t{pieces.size()} && pieces.get_bit(piece);
        if (have != all) return !all;
    }
    return all;
}

bool PL_TorrentLayout::StageIncomplete(const PL_TorrentPieces& pieces, PL_MessageList& list) {
    const lt::file_storage& files = m_info->files();
    for (const lt::file_index_t index : files.file_range()) {
        if (!HoldsData(index) || Staged(index)) continue;
        const std::uint64_t size = static_cast<std::uint64_t>(files.file_size(index));
        const PL_TorrentFileMark now = MarkNow(index, false);
        if (now.exists && now.size == size && HasPieces(index, pieces, true)) continue;  // complete where it is
        int error = 0;
        if (size == 0) {
            // Nothing to download: the new file is whole at once.
            PL_Dir_CreateAll(PL_FileSystem_FolderOf(FinalPath(index)));
            PL_TextureCache_ForgetStaleCache(FinalPath(index));
            if (!PL_File_ReplaceContents(FinalPath(index), "", 0, &error)) {
                list.AddKeyFormat(kPL_MessageError, "TORRENT_FILE_WRITE_ERROR", FinalName(index), std::strerror(error));
                return false;
            }
            continue;
        }
        const std::string staging = StagingPath(index);
        PL_File_Remove(staging);
        // The old bytes are worth a copy only where they hold pieces of the new file.
        if (now.exists && HasPieces(index, pieces, false) &&
            !PL_File_CopyPrefix(FinalPath(index), staging, size, &error)) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_FILE_WRITE_ERROR", StagingName(index), std::strerror(error));
            PL_File_Remove(staging);
            return false;
        }
        SetStaged(index, true);
    }
    return true;
}

std::vector<lt::file_index_t> PL_TorrentLayout::StagedAndComplete(const PL_TorrentPieces& pieces) const {
    std::vector<lt::file_index_t> complete;
    for (const lt::file_index_t index : m_info->files().file_range()) {
        if (Staged(index) && HasPieces(index, pieces, true)) complete.push_back(index);
    }
    return complete;
}

void PL_TorrentLayout::ApplyTo(lt::add_torrent_params& params) const {
    const lt::file_storage& files = m_info->files();
    params.renamed_files.clear();
    params.file_priorities.assign(static_cast<std::size_t>(files.num_files()), lt::default_priority);
    for (const lt::file_index_t index : files.file_range()) {
        if (Staged(index)) params.renamed_files[index] = StagingName(index);
        if (files.file_flags(index) & lt::file_storage::flag_symlink)
            params.file_priorities[position(index)] = lt::dont_download;
    }
}

bool PL_TorrentLayout::MakeLinks(PL_MessageList& list) const {
    const lt::file_storage& files = m_info->files();
    for (const lt::file_index_t index : files.file_range()) {
        if (!(files.file_flags(index) & lt::file_storage::flag_symlink)) continue;
        const std::string target =
            PL_Path_RelativeTo(PL_TorrentFiles_LinkTarget(*m_info, index), PL_FileSystem_FolderOf(FinalName(index)));
        std::string now;
        if (PL_Link_Read(FinalPath(index), now) && now == target) continue;
        int error = 0;
        if (!PL_Dir_CreateAll(PL_FileSystem_FolderOf(FinalPath(index)), &error) ||
            !PL_Link_Replace(FinalPath(index), target, &error)) {
            list.AddKeyFormat(kPL_MessageError, "TORRENT_FILE_WRITE_ERROR", FinalName(index), std::strerror(error));
            return false;
        }
    }
    return true;
}
