#include "publish/lz_object_writer.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "platform/file_replace.h"
#include "platform/file_view.h"

namespace {

constexpr std::size_t kHeaderSize = 4;

// The largest block LZO1X can make from n bytes of incompressible input.
std::size_t WorstCaseBlock(std::size_t n) { return n + n / 16 + 64 + 3; }

bool Fail(std::string* error, const std::string& target, const std::string& what, int code) {
    if (error) {
        *error = target + ": " + what + (code != 0 ? std::string(" (") + std::strerror(code) + ")" : "");
    }
    return false;
}

bool ReserveRoom(PL_FileHandle& file, std::uint64_t length) {
    const std::vector<std::uint8_t> zeros(1 << 20);
    for (std::uint64_t done = 0; done < length;) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), length - done));
        if (!file.Write(zeros.data(), step)) {
            return false;
        }
        done += step;
    }
    return true;
}

}  // namespace

bool PL_LzObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size,
                       std::uint64_t* packedSize, std::string* error) {
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready) {
        return Fail(error, target, "the LZO library does not work on this system", 0);
    }
    if (size > 0xFFFFFFFFu) {
        return Fail(error, target, "a file of 4 GiB or more cannot be listed", 0);
    }
    PL_ReplacingWriter writer;
    if (!writer.Begin(target)) {
        return Fail(error, target, "cannot be created", writer.LastError());
    }
    const std::size_t room = kHeaderSize + WorstCaseBlock(size);
    if (!ReserveRoom(writer.File(), room)) {
        return Fail(error, target, "cannot be written", writer.File().LastError());
    }
    PL_FileView view;
    if (!view.Map(writer.File(), 0, room, PL_FileView::PageSize(), PL_MapAccess::ReadWrite)) {
        return Fail(error, target, "cannot be mapped", view.LastError());
    }
    static const std::uint8_t kNothing = 0;
    auto workMemory = std::make_unique<std::uint8_t[]>(LZO1X_999_MEM_COMPRESS);
    lzo_uint blockSize = room - kHeaderSize;
    const int result = lzo1x_999_compress(data != nullptr ? data : &kNothing, size, view.MutableData() + kHeaderSize,
                                          &blockSize, workMemory.get());
    if (result != LZO_E_OK) {
        return Fail(error, target, "LZO1X-999 failed with code " + std::to_string(result), 0);
    }
    PL_Bytes_WriteLe32(view.MutableData(), static_cast<std::uint32_t>(size));
    if (!view.Flush()) {
        return Fail(error, target, "cannot be written", view.LastError());
    }
    view.Unmap();
    const std::uint64_t objectSize = kHeaderSize + blockSize;
    if (!writer.File().Truncate(objectSize)) {
        return Fail(error, target, "cannot be written", writer.File().LastError());
    }
    if (!writer.Commit(PL_Durability::SyncNow)) {
        return Fail(error, target, "cannot be put in place", writer.LastError());
    }
    if (packedSize) {
        *packedSize = objectSize;
    }
    return true;
}
