#pragma once
// Where each file of a torrent lives while the torrent patcher works on it, so that a run killed at any
// moment leaves every game file wholly old or wholly new.
//
// A file that is complete lives at its final name in the save folder and is never written. Every other
// file is built beside it under its staging name ("<name>.swarmfix-part"): seeded with the old file's
// bytes when the old file still has pieces of the new one (a copy the kernel makes, a reflink where the
// file system shares blocks), so the check finds the unchanged pieces and only the rest is downloaded;
// once all its pieces have passed it is renamed over the final name. Links are made by this class, not
// by the library, against the names the files really have once the torrent's root folder is dropped.
//
// The library is told the names through add_torrent_params (staged files under their staging names,
// links with priority 0 so it never makes them itself).

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bitfield.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/torrent/resume_file.h"

class PL_MessageList;
namespace libtorrent {
class torrent_info;
}

using PL_TorrentPieces = libtorrent::typed_bitfield<libtorrent::piece_index_t>;

class PL_TorrentLayout {
public:
    static constexpr std::string_view kStagingSuffix = ".swarmfix-part";

    // saveDir may be empty for the current folder.
    PL_TorrentLayout(std::shared_ptr<const libtorrent::torrent_info> info, std::string saveDir);

    // A file with bytes of its own: neither padding nor a link.
    bool HoldsData(libtorrent::file_index_t index) const;
    bool Staged(libtorrent::file_index_t index) const { return m_staged[position(index)]; }
    void SetStaged(libtorrent::file_index_t index, bool staged) { m_staged[position(index)] = staged; }
    bool AnyStaged() const;
    std::string FinalName(libtorrent::file_index_t index) const;  // relative to the save folder
    std::string StagingName(libtorrent::file_index_t index) const;
    std::string FinalPath(libtorrent::file_index_t index) const;
    std::string StagingPath(libtorrent::file_index_t index) const;
    // The file as it is now at its staging or its final name.
    PL_TorrentFileMark MarkNow(libtorrent::file_index_t index, bool staged) const;
    std::vector<PL_TorrentFileMark> Marks() const;

    // Staged are the files with a staging file on disk (a build an earlier run left).
    void FindStagedOnDisk();
    void TakeStaged(const std::vector<bool>& staged) { m_staged = staged; }
    // Whether any file exists at the name the library would use (then the files need a check).
    bool AnyFileExists() const;
    // Stages every file that is not complete at its final name, given the pieces found; seeds the staging
    // copies; gives a file of no bytes its empty self at once. One line per failure.
    bool StageIncomplete(const PL_TorrentPieces& pieces, PL_MessageList& list);
    // Staged files whose every piece has passed.
    std::vector<libtorrent::file_index_t> StagedAndComplete(const PL_TorrentPieces& pieces) const;
    // The names and priorities the library should use.
    void ApplyTo(libtorrent::add_torrent_params& params) const;
    // Makes the torrent's links (their targets stay inside the save folder: checked when the torrent was
    // read). One line per failure.
    bool MakeLinks(PL_MessageList& list) const;

private:
    std::size_t position(libtorrent::file_index_t index) const {
        return static_cast<std::size_t>(static_cast<int>(index));
    }
    bool HasPieces(libtorrent::file_index_t index, const PL_TorrentPieces& pieces, bool all) const;

    std::shared_ptr<const libtorrent::torrent_info> m_info;
    std::string m_saveDir;
    std::vector<bool> m_staged;
};
