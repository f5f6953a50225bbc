#include "patch/crc/lz_object_writer.h"

#include <lzo/lzo1x.h>

#include <memory>

#include "base/byte_order.h"
#include "patch/crc/lz_object.h"
#include "patch/crc/lzo_library.h"

std::size_t PL_LzObject_MaxPackedSize(std::size_t length) { return kPL_LzHeaderSize + length + length / 16 + 64 + 3; }

bool PL_LzObject_Pack(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t capacity,
                      std::size_t* packedLength) {
    if (length > UINT32_MAX || capacity < PL_LzObject_MaxPackedSize(length) || !PL_LzoLibrary_Ready()) {
        return false;
    }
    const auto workMemory = std::make_unique<unsigned char[]>(LZO1X_999_MEM_COMPRESS);
    static const std::uint8_t kNothing = 0;
    lzo_uint blockLength = capacity - kPL_LzHeaderSize;
    if (lzo1x_999_compress(const_cast<std::uint8_t*>(length > 0 ? data : &kNothing), length, out + kPL_LzHeaderSize,
                           &blockLength, workMemory.get()) != LZO_E_OK) {
        return false;
    }
    PL_Bytes_WriteLe32(out, static_cast<std::uint32_t>(length));
    *packedLength = kPL_LzHeaderSize + blockLength;
    return true;
}

bool PL_LzObject_Pack(std::string_view data, std::string& object) {
    object.resize(PL_LzObject_MaxPackedSize(data.size()));
    std::size_t packed = 0;
    if (!PL_LzObject_Pack(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<std::uint8_t*>(object.data()), object.size(), &packed)) {
        object.clear();
        return false;
    }
    object.resize(packed);
    return true;
}
