#include "platform/file_crc32.h"

#include <fcntl.h>

#include <memory>

#include "base/crc32.h"
#include "platform/file_handle.h"

namespace {
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
}  // namespace

bool PL_File_Crc32(const std::string& path, std::uint32_t& crc) {
    PL_FileHandle file;
    std::uint64_t size = 0;
    if (!file.Open(path, PL_OpenMode::ReadExisting) || !file.Size(&size) || size == 0) {
        return false;
    }
    ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Kept for the thread's life, so a run over many files touches fresh memory once.
    thread_local const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kPieceBytes]);
    std::uint32_t value = PL_Crc32(piece.get(), 0);
    std::uint64_t offset = 0;
    while (offset < size) {
        std::size_t got = 0;
        if (!file.ReadAt(offset, piece.get(), kPieceBytes, &got)) {
            return false;
        }
        if (got == 0) break;  // the file shrank meanwhile: the CRC of what it holds now
        value = PL_Crc32_Update(value, piece.get(), got);
        offset += got;
    }
    crc = value;
    return true;
}
