#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/object_key.h"

// The compressed-object format ("MCOZ"), little-endian:
//   0 signature, 4 encrypted size (0 = plain), 8 compressed size, 12 real size, 16 signature copy,
//   20 the LZO1X stream. An enciphered object enciphers the block from offset 16 (signature copy, LZO data,
//   zero padding) in whole XTEA blocks and carries 4 zero bytes after it.
namespace PackObjectFormat {
constexpr std::uint32_t kSignature = 0x5A4F434Du;  // "MCOZ"
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDataOffset = 20;
// LZO1X never produces more than 255 output bytes per input byte (its longest run codes); a real size above
// this bound cannot be honest, so no memory is reserved for it.
constexpr std::uint64_t kMaxExpansion = 256;

// Length of the enciphered block for a given compressed size: compressed size + 19, padded up to whole
// 8-byte cipher blocks.
constexpr std::uint32_t EncryptedSizeFor(std::uint32_t compressedSize) { return (compressedSize + 19u + 7u) & ~7u; }
}  // namespace PackObjectFormat

// One compressed object: built from data (BeginCompress, Compress, optionally Encrypt) or unpacked from
// stored bytes (BeginDecompress, Decompress). After building, the buffer holds the whole object; after
// unpacking, it holds the data. Failures return false with one pack-log line and keep the buffer.
class CLZObject {
public:
    CLZObject() = default;
    ~CLZObject();
    CLZObject(CLZObject&& other) noexcept;
    CLZObject& operator=(CLZObject&& other) noexcept;
    CLZObject(const CLZObject&) = delete;
    CLZObject& operator=(const CLZObject&) = delete;

    bool BeginCompress(const void* data, std::size_t length);
    // LZO1X-999, or LZO1X-1 when fast.
    bool Compress(bool fast = false);
    bool Encrypt(const CObjectKey& key);

    // The stored object is read only within its length, however its header describes it.
    bool BeginDecompress(const void* stored, std::size_t storedLength);
    bool Decompress(const CObjectKey* key);

    // Unpacked: the real size. Built: the stored length of the object.
    std::uint32_t GetSize() const;
    const std::uint8_t* GetBuffer() const { return m_buffer; }

    // Releases the buffer (back to the pool, unless it belongs to someone else) and zeroes every member.
    void Clear();

private:
    bool ReserveBuffer(std::size_t size);
    bool DecompressPlain();
    bool DecompressEnciphered(const CObjectKey& key);
    bool CheckProducedSize(std::size_t produced);

    std::uint8_t* m_buffer = nullptr;
    std::size_t m_bufferSize = 0;
    const std::uint8_t* m_source = nullptr;
    std::size_t m_sourceLength = 0;
    std::uint32_t m_encryptedSize = 0;
    std::uint32_t m_compressedSize = 0;
    std::uint32_t m_realSize = 0;
    bool m_compressed = false;
    bool m_external = false;
};
