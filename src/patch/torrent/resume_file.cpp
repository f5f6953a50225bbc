/*
 * Writes the piece state and file marks of a torrent as one bencoded dictionary and reads it back.
 * Saving hashes two encodings, the library's resume data and the marks, then adds marks and digest
 * under a key of its own. Loading undoes this in reverse: it takes the key out, encodes the rest
 * again and compares digests before it looks at marks, pieces or the disk. A check that fails
 * gives no state at all, without a reason.
 */
#include "patch/torrent/resume_file.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <cstring>
#include <iterator>

#include "archive/file_loaders.h"
#include "base/path.h"
#include "patch/torrent/torrent_item_name.h"
#include "platform/file_replace.h"

namespace lt = libtorrent;

namespace {

// Shares the top level with the keys of write_resume_data, so it must differ from all of those:
// Save would overwrite the library's value.
constexpr const char* kOwnKey = "swarmfix";
// Larger resume files are not ours: a torrent of a million pieces needs some 200 KiB.
constexpr std::size_t kMaxResumeBytes = 64 << 20;

// The digest relies on this being repeatable: entry keeps dictionary keys sorted, so decoding and
// encoding again gives the same bytes.
std::string bencoded(const lt::entry& value) {
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), value);
    return bytes;
}

// readMarks finds the four numbers by position, so their order is part of the format. A final file
// of 5 bytes with time 7 is encoded as li0ei1ei5ei7ee.
lt::entry marksEntry(const std::vector<PL_TorrentFileMark>& marks) {
    lt::entry::list_type list;
    for (const PL_TorrentFileMark& mark : marks) {
        list.emplace_back(lt::entry::list_type{lt::entry(mark.staged ? 1 : 0), lt::entry(mark.exists ? 1 : 0),
                                               lt::entry(static_cast<std::int64_t>(mark.size)),
                                               lt::entry(static_cast<std::int64_t>(mark.lastWriteTime))});
    }
    return list;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, because a negative char would index before the digits. Byte 0xAB gives "ab".
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Returns the 32 raw bytes, not hex. The parts need no separator, since a bencoded value marks its
// own end.
std::string digestOf(const std::string& resume, const std::string& marks) {
    lt::hasher256 hasher;
    hasher.update(resume.data(), static_cast<int>(resume.size()));
    hasher.update(marks.data(), static_cast<int>(marks.size()));
    return hasher.final().to_string();
}

// The marks of a decoded list, or nothing when it is not one of ours.
std::optional<std::vector<PL_TorrentFileMark>> readMarks(const lt::entry& list) {
    if (list.type() != lt::entry::list_t) return std::nullopt;
    std::vector<PL_TorrentFileMark> marks;
    for (const lt::entry& item : list.list()) {
        // Exactly four, so that the indexing below stays in range.
        if (item.type() != lt::entry::list_t || item.list().size() != 4) return std::nullopt;
        for (const lt::entry& number : item.list()) {
            if (number.type() != lt::entry::int_t) return std::nullopt;
        }
        const auto& values = item.list();
        marks.push_back({values[0].integer() != 0, values[1].integer() != 0,
                         static_cast<std::uint64_t>(values[2].integer()),
                         static_cast<std::uint64_t>(values[3].integer())});
    }
    return marks;
}

}  // namespace

std::string PL_TorrentResume_Path(const std::string& tempFolder, const lt::torrent_info& info) {
    return PL_Path_Join(tempFolder, hexOf(info.info_hashes().get_best().to_string()) + kPL_FastResumeSuffix);
}

std::optional<PL_TorrentPieceState> PL_TorrentResume_Load(const std::string& path, const lt::torrent_info& info,
                                                          const PL_TorrentMarkNow& markNow) {
    std::string bytes;
    if (!PL_File_LoadFromDisk(path, bytes, nullptr) || bytes.empty() || bytes.size() > kMaxResumeBytes)
        return std::nullopt;
    lt::error_code error;
    const lt::bdecode_node decoded = lt::bdecode(bytes, error);
    if (error || decoded.type() != lt::bdecode_node::dict_t) return std::nullopt;
    lt::entry whole(decoded);
    lt::entry::dictionary_type& dict = whole.dict();
    const auto own = dict.find(kOwnKey);
    if (own == dict.end() || own->second.type() != lt::entry::dictionary_t) return std::nullopt;
    // A copy, taken before erase ends the iterator; files and digest point into it.
    const lt::entry ownPart = own->second;
    dict.erase(own);
    const lt::entry* files = ownPart.find_key("files");
    const lt::entry* digest = ownPart.find_key("sha256");
    if (!files || !digest || digest->type() != lt::entry::string_t) return std::nullopt;
    // Save hashed the data before adding its own key, so the key must be gone here for the digests
    // to agree.
    const std::string resume = bencoded(whole);
    if (digest->string() != digestOf(resume, bencoded(*files))) return std::nullopt;
    const std::optional<std::vector<PL_TorrentFileMark>> marks = readMarks(*files);
    // The loop below indexes marks by file number and relies on this count.
    if (!marks || static_cast<int>(marks->size()) != info.num_files()) return std::nullopt;

    const lt::add_torrent_params saved = lt::read_resume_data(resume, error);
    if (error || saved.info_hashes != info.info_hashes()) return std::nullopt;
    if (saved.have_pieces.size() != info.num_pieces()) return std::nullopt;
    PL_TorrentPieceState state;
    for (const lt::file_index_t index : info.files().file_range()) {
        const PL_TorrentFileMark& mark = (*marks)[static_cast<std::size_t>(static_cast<int>(index))];
        // One comparison covers name, existence, size and time, so a file that has appeared since
        // the save also discards the state.
        if (markNow(index, mark.staged) != mark) return std::nullopt;
        state.staged.push_back(mark.staged);
    }
    state.havePieces = saved.have_pieces;
    for (const auto& [piece, blocks] : saved.unfinished_pieces) {
        // A piece number out of range is dropped alone: with 10 pieces, 9 is kept and 10 is not.
        if (piece >= lt::piece_index_t{0} && piece < info.end_piece()) state.unfinishedPieces.emplace(piece, blocks);
    }
    return state;
}

// The marks must come in file index order, because Load matches them by position.
bool PL_TorrentResume_Save(const std::string& path, const lt::add_torrent_params& params,
                           const std::vector<PL_TorrentFileMark>& marks, std::string& error) {
    lt::entry whole = lt::write_resume_data(params);
    const lt::entry files = marksEntry(marks);
    lt::entry own;
    // Must run before the own key is added below, or Load could not reproduce the digest.
    own["sha256"] = digestOf(bencoded(whole), bencoded(files));
    own["files"] = files;
    whole[kOwnKey] = own;
    const std::string bytes = bencoded(whole);
    int code = 0;
    if (!PL_File_ReplaceContents(path, bytes.data(), bytes.size(), &code)) {
        error = "cannot write " + path + ": " + std::strerror(code);
        return false;
    }
    return true;
}
