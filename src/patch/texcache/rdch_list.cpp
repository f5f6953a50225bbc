#include "patch/texcache/rdch_list.h"

#include "base/byte_order.h"
#include "base/format.h"

namespace {

constexpr std::size_t kRecordHeadSize = 8;

std::int32_t readInt32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(PL_Bytes_ReadLe32(bytes)); }

bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

}  // namespace

bool PL_Rdch_Parse(const std::uint8_t* data, std::size_t size, std::vector<PL_RdchEntry>& entries, std::string* error) {
    entries.clear();
    if (size < 4 || data == nullptr) return true;
    const std::int32_t count = readInt32(data);
    if (count <= 0) return true;
    std::size_t offset = 4;
    // Every record takes at least its two numbers.
    if (static_cast<std::uint64_t>(count) > (size - offset) / kRecordHeadSize) {
        return fail(error, PL_Format("the list promises %d textures but holds at most %zu", count,
                                     (size - offset) / kRecordHeadSize));
    }
    std::vector<PL_RdchEntry> read;
    read.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        if (size - offset < kRecordHeadSize) return fail(error, PL_Format("texture %d runs past the end", i));
        const std::int32_t length = readInt32(data + offset);
        const std::int32_t mipLevels = readInt32(data + offset + 4);
        offset += kRecordHeadSize;
        if (length < 0 || static_cast<std::size_t>(length) > kPL_RdchMaxNameBytes) {
            return fail(error, PL_Format("texture %d has a name length of %d bytes", i, length));
        }
        if (size - offset < static_cast<std::size_t>(length)) {
            return fail(error, PL_Format("the name of texture %d runs past the end", i));
        }
        read.push_back(PL_RdchEntry{
            std::string(reinterpret_cast<const char*>(data + offset), static_cast<std::size_t>(length)), mipLevels});
        offset += static_cast<std::size_t>(length);
    }
    entries = std::move(read);
    return true;
}
