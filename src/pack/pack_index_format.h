#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The pack index (".qix"), little-endian: "QPKD", version 2, entry count N, then N records of 192 bytes;
// record i describes slot i. A free slot has an all-zero name and name CRC 0.
namespace PackIndexFormat {
constexpr std::uint8_t kSignature[4] = {'Q', 'P', 'K', 'D'};
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kRecordSize = 192;
constexpr std::size_t kMaxNameLength = 160;
}  // namespace PackIndexFormat

// One slot of a pack: where its stored bytes lie in the data file and how they are encoded.
struct CPackEntry {
    std::uint32_t id = 0;
    char name[PackIndexFormat::kMaxNameLength + 1] = {};
    std::uint32_t nameCrc = 0;
    std::uint32_t capacity = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t storedCrc = 0;
    std::uint32_t offset = 0;
    std::uint8_t type = 0;

    bool IsUsed() const { return nameCrc != 0; }
};

void PackEntry_Serialize(const CPackEntry& entry, std::uint8_t* record);
// The slot number is the record's position: an id field that disagrees with it is not trusted, since the
// record would then be written back over another slot.
CPackEntry PackEntry_Parse(const std::uint8_t* record, std::uint32_t position);
void PackIndex_SerializeHeader(std::uint32_t entryCount, std::uint8_t* header);
std::vector<std::uint8_t> PackIndex_Serialize(const std::vector<CPackEntry>& entries);
