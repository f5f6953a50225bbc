#include "publish/lz_object_writer.h"

#include <cstring>
#include <memory>
#include <vector>

#include "patch/crc/lz_object_writer.h"
#include "platform/file_replace.h"
#include "platform/file_view.h"
#include "publish/object_batch.h"

namespace {

bool Fail(std::string* error, const std::string& target, const std::string& what, int code) {
    if (error) {
        *error = target + ": " + what + (code != 0 ? std::string(" (") + std::strerror(code) + ")" : "");
    }
    return false;
}

// Small objects are packed in memory and written with one call: for them, setting up a mapping and
// faulting its pages in costs more than the copy.
constexpr std::size_t kPackInMemoryMax = 1 << 20;

bool WriteSmall(const std::string& target, const std::uint8_t* data, std::size_t size,
                std::unique_ptr<PL_ReplacingWriter> writer, PL_ObjectBatch& batch, std::uint64_t* packedSize,
                std::string* error) {
    thread_local std::vector<std::uint8_t> object;
    object.resize(PL_LzObject_MaxPackedSize(size));
    std::size_t objectSize = 0;
    if (!PL_LzObject_Pack(data, size, object.data(), object.size(), &objectSize)) {
        return Fail(error, target, "cannot be compressed", 0);
    }
    if (!writer->Write(object.data(), objectSize)) {
        return Fail(error, target, "cannot be written", writer->LastError());
    }
    if (packedSize) {
        *packedSize = objectSize;
    }
    return batch.Add(std::move(writer), objectSize, error);
}

}  // namespace

bool PL_LzObject_TravelsRaw(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string tail = name.substr(name.size() - 3);
    return tail[0] == '.' && (tail[1] == 'l' || tail[1] == 'L') && (tail[2] == 'z' || tail[2] == 'Z');
}

bool PL_RawObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size, PL_ObjectBatch& batch,
                        std::uint64_t* objectSize, std::string* error) {
    auto writer = std::make_unique<PL_ReplacingWriter>();
    static const std::uint8_t kNothing = 0;
    if (!writer->Begin(target) || !writer->Write(data ? data : &kNothing, size)) {
        return Fail(error, target, "cannot be written", writer->LastError());
    }
    if (objectSize) *objectSize = size;
    return batch.Add(std::move(writer), size, error);
}

bool PL_LzObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size, PL_ObjectBatch& batch,
                       std::uint64_t* packedSize, std::string* error) {
    if (size > 0xFFFFFFFFu) {
        return Fail(error, target, "a file of 4 GiB or more cannot be listed", 0);
    }
    auto writer = std::make_unique<PL_ReplacingWriter>();
    if (!writer->Begin(target)) {
        return Fail(error, target, "cannot be created", writer->LastError());
    }
    if (size <= kPackInMemoryMax) {
        return WriteSmall(target, data, size, std::move(writer), batch, packedSize, error);
    }
    // The room is reserved before it is mapped: a full disk then fails a call instead of raising SIGBUS.
    const std::size_t room = PL_LzObject_MaxPackedSize(size);
    if (!writer->File().Allocate(room)) {
        return Fail(error, target, "cannot be written", writer->File().LastError());
    }
    std::size_t objectSize = 0;
    {
        PL_FileView view;
        if (!view.Map(writer->File(), 0, room, PL_FileView::PageSize(), PL_MapAccess::ReadWrite)) {
            return Fail(error, target, "cannot be mapped", view.LastError());
        }
        if (!PL_LzObject_Pack(data, size, view.MutableData(), room, &objectSize)) {
            return Fail(error, target, "cannot be compressed", 0);
        }
        // The pages written through the mapping reach the disk with the batch's sync.
    }
    if (!writer->File().Truncate(objectSize)) {
        return Fail(error, target, "cannot be written", writer->File().LastError());
    }
    if (packedSize) {
        *packedSize = objectSize;
    }
    return batch.Add(std::move(writer), objectSize, error);
}
