#include "pack/pack_index_format.h"

#include <cstring>

#include "base/byte_order.h"

namespace {
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameCrcOffset = 168;
constexpr std::size_t kCapacityOffset = 172;
constexpr std::size_t kStoredSizeOffset = 176;
constexpr std::size_t kStoredCrcOffset = 180;
constexpr std::size_t kDataOffsetOffset = 184;
constexpr std::size_t kTypeOffset = 188;
}  // namespace

void PackEntry_Serialize(const CPackEntry& entry, std::uint8_t* record) {
    std::memset(record, 0, PackIndexFormat::kRecordSize);
    PL_Bytes_WriteLe32(record, entry.id);
    std::memcpy(record + kNameOffset, entry.name, sizeof(entry.name));
    record[kNameOffset + PackIndexFormat::kMaxNameLength] = 0;
    PL_Bytes_WriteLe32(record + kNameCrcOffset, entry.nameCrc);
    PL_Bytes_WriteLe32(record + kCapacityOffset, entry.capacity);
    PL_Bytes_WriteLe32(record + kStoredSizeOffset, entry.storedSize);
    PL_Bytes_WriteLe32(record + kStoredCrcOffset, entry.storedCrc);
    PL_Bytes_WriteLe32(record + kDataOffsetOffset, entry.offset);
    record[kTypeOffset] = entry.type;
}

CPackEntry PackEntry_Parse(const std::uint8_t* record, std::uint32_t position) {
    CPackEntry entry;
    entry.id = position;
    std::memcpy(entry.name, record + kNameOffset, PackIndexFormat::kMaxNameLength);
    entry.name[PackIndexFormat::kMaxNameLength] = 0;  // a name without its terminator ends at the field's end
    entry.nameCrc = PL_Bytes_ReadLe32(record + kNameCrcOffset);
    entry.capacity = PL_Bytes_ReadLe32(record + kCapacityOffset);
    entry.storedSize = PL_Bytes_ReadLe32(record + kStoredSizeOffset);
    entry.storedCrc = PL_Bytes_ReadLe32(record + kStoredCrcOffset);
    entry.offset = PL_Bytes_ReadLe32(record + kDataOffsetOffset);
    entry.type = record[kTypeOffset];
    return entry;
}

void PackIndex_SerializeHeader(std::uint32_t entryCount, std::uint8_t* header) {
    std::memcpy(header, PackIndexFormat::kSignature, 4);
    PL_Bytes_WriteLe32(header + 4, PackIndexFormat::kVersion);
    PL_Bytes_WriteLe32(header + 8, entryCount);
}

std::vector<std::uint8_t> PackIndex_Serialize(const std::vector<CPackEntry>& entries) {
    std::vector<std::uint8_t> bytes(PackIndexFormat::kHeaderSize + PackIndexFormat::kRecordSize * entries.size());
    PackIndex_SerializeHeader(static_cast<std::uint32_t>(entries.size()), bytes.data());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PackEntry_Serialize(entries[i], bytes.data() + PackIndexFormat::kHeaderSize + PackIndexFormat::kRecordSize * i);
    }
    return bytes;
}
