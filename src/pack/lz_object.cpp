#include "pack/lz_object.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/byte_order.h"
#include "pack/buffer_pool.h"
#include "pack/lzo.h"
#include "pack/pack_log.h"
#include "pack/xtea.h"

namespace {

using namespace PackObjectFormat;

// Worst case of an LZO1X stream as the LZO documentation gives it, plus the header and room for the
// enciphered block's padding (up to 26 bytes past the data) and the zero word after it.
std::size_t BuildBufferSize(std::size_t n) { return n + n / 16 + 64 + 3 + kDataOffset + 32; }

constexpr std::size_t kStackScratch = 8192;

}  // namespace

CLZObject::~CLZObject() { Clear(); }

CLZObject::CLZObject(CLZObject&& other) noexcept { *this = std::move(other); }

CLZObject& CLZObject::operator=(CLZObject&& other) noexcept {
    if (this != &other) {
        Clear();
        m_buffer = std::exchange(other.m_buffer, nullptr);
        m_bufferSize = std::exchange(other.m_bufferSize, 0);
        m_source = std::exchange(other.m_source, nullptr);
        m_sourceLength = std::exchange(other.m_sourceLength, 0);
        m_encryptedSize = std::exchange(other.m_encryptedSize, 0);
        m_compressedSize = std::exchange(other.m_compressedSize, 0);
        m_realSize = std::exchange(other.m_realSize, 0);
        m_compressed = std::exchange(other.m_compressed, false);
        m_external = std::exchange(other.m_external, false);
    }
    return *this;
}

void CLZObject::Clear() {
    if (m_buffer != nullptr && !m_external) {
        CBufferPool::Release(m_buffer, m_bufferSize);
    }
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_source = nullptr;
    m_sourceLength = 0;
    m_encryptedSize = 0;
    m_compressedSize = 0;
    m_realSize = 0;
    m_compressed = false;
    m_external = false;
}

bool CLZObject::ReserveBuffer(std::size_t size) {
    if (m_buffer != nullptr && !m_external) {
        CBufferPool::Release(m_buffer, m_bufferSize);
    }
    m_external = false;
    m_buffer = CBufferPool::Acquire(size);
    m_bufferSize = m_buffer != nullptr ? size : 0;
    if (m_buffer == nullptr) {
        log_message("LZObject: cannot reserve %zu bytes", size);
        return false;
    }
    return true;
}

std::uint32_t CLZObject::GetSize() const {
    if (!m_compressed) {
        return m_realSize;
    }
    return static_cast<std::uint32_t>(kDataOffset) + (m_encryptedSize != 0 ? m_encryptedSize : m_compressedSize);
}

bool CLZObject::BeginCompress(const void* data, std::size_t length) {
    Clear();
    // The format keeps sizes in 32 bits.
    if (length > 0xFFFF0000u) {
        log_message("LZObject: data too large (%zu bytes)", length);
        return false;
    }
    if (!ReserveBuffer(BuildBufferSize(length))) {
        return false;
    }
    // Zeros matter: the cipher padding and the word after an enciphered block are zero bytes.
    std::memset(m_buffer, 0, m_bufferSize);
    PL_Bytes_WriteLe32(m_buffer, kSignature);
    PL_Bytes_WriteLe32(m_buffer + 12, static_cast<std::uint32_t>(length));
    PL_Bytes_WriteLe32(m_buffer + 16, kSignature);
    m_source = static_cast<const std::uint8_t*>(data);
    m_sourceLength = length;
    m_realSize = static_cast<std::uint32_t>(length);
    return true;
}

bool CLZObject::Compress(bool fast) {
    if (m_buffer == nullptr || m_compressed) {
        return false;
    }
    void* workMemory = fast ? CLZO::Instance().FastWorkMemory() : CLZO::Instance().WorkMemory();
    lzo_uint outLength = 0;
    int result = LZO_E_ERROR;
    if (workMemory != nullptr) {
        // LZO reads no input byte for an empty source, but wants a valid pointer.
        static const std::uint8_t kEmpty = 0;
        const std::uint8_t* source = m_source != nullptr ? m_source : &kEmpty;
        result = fast ? lzo1x_1_compress(source, m_sourceLength, m_buffer + kDataOffset, &outLength, workMemory)
                      : lzo1x_999_compress(source, m_sourceLength, m_buffer + kDataOffset, &outLength, workMemory);
    }
    if (result != LZO_E_OK) {
        log_message(fast ? "LZO: lzo1x_1_compress failed" : "LZO: lzo1x_999_compress failed");
        return false;
    }
    m_compressedSize = static_cast<std::uint32_t>(outLength);
    PL_Bytes_WriteLe32(m_buffer + 8, m_compressedSize);
    m_source = nullptr;
    m_sourceLength = 0;
    m_compressed = true;
    return true;
}

bool CLZObject::Encrypt(const CObjectKey& key) {
    if (!m_compressed || m_encryptedSize != 0) {
        return false;
    }
    const std::uint32_t encryptedSize = EncryptedSizeFor(m_compressedSize);
    Xtea_EncipherBlocks(m_buffer + kHeaderSize, encryptedSize, key);
    m_encryptedSize = encryptedSize;
    PL_Bytes_WriteLe32(m_buffer + 4, m_encryptedSize);
    return true;
}

bool CLZObject::BeginDecompress(const void* stored, std::size_t storedLength) {
    Clear();
    const auto* bytes = static_cast<const std::uint8_t*>(stored);
    if (bytes == nullptr || storedLength < kHeaderSize || PL_Bytes_ReadLe32(bytes) != kSignature) {
        log_message("LZObject: not a valid data");
        return false;
    }
    m_source = bytes;
    m_sourceLength = storedLength;
    m_encryptedSize = PL_Bytes_ReadLe32(bytes + 4);
    m_compressedSize = PL_Bytes_ReadLe32(bytes + 8);
    m_realSize = PL_Bytes_ReadLe32(bytes + 12);
    return true;
}

bool CLZObject::Decompress(const CObjectKey* key) {
    if (m_source == nullptr || m_compressed) {
        log_message("LZObject: not a valid data");
        return false;
    }
    if (m_encryptedSize == 0) {
        return DecompressPlain();
    }
    if (key == nullptr) {
        log_message("LZObject: enciphered object needs a key");
        return false;
    }
    return DecompressEnciphered(*key);
}

bool CLZObject::CheckProducedSize(std::size_t produced) {
    if (produced != m_realSize) {
        log_message("LZObject: Size differs");
        return false;
    }
    return true;
}

namespace {

// The real size comes from outside: it is bounded by what the compressed bytes at hand can expand to before
// any memory is reserved for it.
bool RealSizeIsPossible(std::uint32_t realSize, std::size_t inputLength) {
    if (realSize <= kMaxExpansion * inputLength + 256) {
        return true;
    }
    log_message("LZObject: real size %u impossible for %zu compressed bytes", realSize, inputLength);
    return false;
}

}  // namespace

bool CLZObject::DecompressPlain() {
    if (m_sourceLength < kDataOffset) {
        log_message("LZObject: not a valid data");
        return false;
    }
    // A truncated object hands the decompressor only the bytes it has, so it fails with its own error code.
    const std::size_t inputLength = std::min<std::size_t>(m_compressedSize, m_sourceLength - kDataOffset);
    if (!RealSizeIsPossible(m_realSize, inputLength) || !ReserveBuffer(m_realSize)) {
        return false;
    }
    lzo_uint produced = m_realSize;
    int result = lzo1x_decompress_safe(m_source + kDataOffset, inputLength, m_buffer, &produced, nullptr);
    if (result != LZO_E_OK) {
        log_message("LZObject: Decompress failed : ret %d, CompressedSize %d\n", result,
                    static_cast<int>(m_compressedSize));
        return false;
    }
    return CheckProducedSize(produced);
}

bool CLZObject::DecompressEnciphered(const CObjectKey& key) {
    // Only whole cipher blocks that are really present are deciphered.
    const std::size_t blockLength =
        std::min<std::size_t>(m_encryptedSize, m_sourceLength - kHeaderSize) & ~static_cast<std::size_t>(7);
    if (blockLength < 8) {
        log_message("LZObject: not a valid data");
        return false;
    }
    std::uint8_t stackScratch[kStackScratch];
    std::unique_ptr<std::uint8_t[]> heapScratch;
    std::uint8_t* scratch = stackScratch;
    if (blockLength >= kStackScratch) {
        heapScratch.reset(new (std::nothrow) std::uint8_t[blockLength]);
        if (!heapScratch) {
            log_message("LZObject: cannot reserve %zu bytes", blockLength);
            return false;
        }
        scratch = heapScratch.get();
    }
    Xtea_DecipherBlocks(m_source + kHeaderSize, scratch, blockLength, key);
    if (PL_Bytes_ReadLe32(scratch) != kSignature) {
        log_message("LZObject: key incorrect");
        return false;
    }
    const std::size_t inputLength = std::min<std::size_t>(m_compressedSize, blockLength - 4);
    if (!RealSizeIsPossible(m_realSize, inputLength) || !ReserveBuffer(m_realSize)) {
        return false;
    }
    lzo_uint produced = m_realSize;
    int result = lzo1x_decompress_safe(scratch + 4, inputLength, m_buffer, &produced, nullptr);
    if (result != LZO_E_OK) {
        log_message("LZObject: Decompress failed(decrypt) ret %d\n", result);
        return false;
    }
    return CheckProducedSize(produced);
}
