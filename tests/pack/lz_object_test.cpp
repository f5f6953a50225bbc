// Compressed objects: the format's sizes, round trips, the cipher, and damaged input.
#include <crypto++/tea.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "pack/buffer_pool.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/xtea.h"
#include "pack_test_support.h"

namespace {

const CObjectKey kKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const CObjectKey kOtherKey{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

std::vector<std::uint8_t> Build(const std::vector<std::uint8_t>& data, const CObjectKey* key) {
    CLZObject object;
    bool ok = key != nullptr ? CLZO::Instance().CompressEncryptedMemory(object, data.data(), data.size(), *key)
                             : CLZO::Instance().CompressMemory(object, data.data(), data.size());
    EXPECT_TRUE(ok);
    return std::vector<std::uint8_t>(object.GetBuffer(), object.GetBuffer() + object.GetSize());
}

// A copy of an object with one header word changed.
std::vector<std::uint8_t> WithWord(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    if (at + 4 <= bytes.size()) {
        PL_Bytes_WriteLe32(&bytes.at(at), value);
    }
    return bytes;
}

void SwapWords(std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::reverse(bytes + i, bytes + i + 4);
    }
}

}  // namespace

using CLZObjectTest = CPackTest;

TEST_F(CLZObjectTest, RoundTripsPlainAndEnciphered) {
    for (std::size_t size : {0u, 1u, 100u, 70000u, 300000u}) {
        for (bool compressible : {true, false}) {
            const std::vector<std::uint8_t> data = SampleData(size, compressible);
            for (const CObjectKey* key : {static_cast<const CObjectKey*>(nullptr), &kKey}) {
                const std::vector<std::uint8_t> stored = Build(data, key);
                const std::uint32_t compressed = PL_Bytes_ReadLe32(stored.data() + 8);
                const std::uint32_t encrypted = PL_Bytes_ReadLe32(stored.data() + 4);
                EXPECT_EQ(PL_Bytes_ReadLe32(stored.data() + 12), size);
                EXPECT_EQ(std::memcmp(stored.data(), "MCOZ", 4), 0);
                if (key == nullptr) {
                    EXPECT_EQ(encrypted, 0u);
                    EXPECT_EQ(stored.size(), 20u + compressed);
                } else {
                    EXPECT_EQ(encrypted, PackObjectFormat::EncryptedSizeFor(compressed));
                    EXPECT_EQ(stored.size(), 20u + encrypted);
                    EXPECT_EQ(PL_Bytes_ReadLe32(stored.data() + 16 + encrypted), 0u)
                        << "four zero bytes after the block";
                }
                CLZObject unpacked;
                ASSERT_TRUE(CLZO::Instance().Decompress(unpacked, stored.data(), stored.size(), key))
                    << size << " " << compressible << " " << JoinedLog();
                ASSERT_EQ(unpacked.GetSize(), size);
                EXPECT_TRUE(size == 0 || std::memcmp(unpacked.GetBuffer(), data.data(), size) == 0);
            }
        }
    }
    EXPECT_TRUE(m_log.empty()) << JoinedLog();
}

TEST_F(CLZObjectTest, EncipheredSizesFollowTheBlockRule) {
    EXPECT_EQ(PackObjectFormat::EncryptedSizeFor(5), 24u);  // stored length 44
    EXPECT_EQ(PackObjectFormat::EncryptedSizeFor(3), 24u);
    EXPECT_EQ(PackObjectFormat::EncryptedSizeFor(6), 32u);
    EXPECT_EQ(PackObjectFormat::EncryptedSizeFor(13), 32u);
    EXPECT_EQ(PackObjectFormat::EncryptedSizeFor(14), 40u);
    // An empty input compresses to LZO's 3-byte end marker.
    const std::vector<std::uint8_t> stored = Build({}, &kKey);
    EXPECT_EQ(PL_Bytes_ReadLe32(stored.data() + 8), 3u);
    EXPECT_EQ(stored.size(), 44u);
}

TEST_F(CLZObjectTest, XteaMatchesTheReferenceCipherWithLittleEndianWords) {
    std::uint8_t block[16];
    for (int i = 0; i < 16; ++i) {
        block[i] = static_cast<std::uint8_t>(i * 17 + 3);
    }
    std::uint8_t ours[16];
    std::memcpy(ours, block, 16);
    Xtea_EncipherBlocks(ours, 16, kKey);

    // Crypto++ reads words big-endian: swap the bytes of every word on the way in and out.
    CObjectKey swappedKey = kKey;
    SwapWords(swappedKey.data(), 16);
    CryptoPP::XTEA::Encryption reference(swappedKey.data(), 16);
    std::uint8_t theirs[16];
    std::memcpy(theirs, block, 16);
    SwapWords(theirs, 16);
    reference.ProcessBlock(theirs);
    reference.ProcessBlock(theirs + 8);
    SwapWords(theirs, 16);
    EXPECT_EQ(0, std::memcmp(ours, theirs, 16));

    std::uint8_t back[16];
    Xtea_DecipherBlocks(ours, back, 16, kKey);
    EXPECT_EQ(0, std::memcmp(back, block, 16));
}

TEST_F(CLZObjectTest, RefusesDamagedOrForeignObjects) {
    const std::vector<std::uint8_t> data = SampleData(5000);
    const std::vector<std::uint8_t> plain = Build(data, nullptr);
    const std::vector<std::uint8_t> enciphered = Build(data, &kKey);

    struct SCase {
        const char* what;
        std::vector<std::uint8_t> stored;
        const CObjectKey* key;
        const char* logLine;
    };
    std::vector<std::uint8_t> badSignature = plain;
    badSignature[0] = 'X';
    std::vector<std::uint8_t> truncated(plain.begin(), plain.begin() + static_cast<long>(plain.size() / 2));
    std::vector<std::uint8_t> truncatedEnciphered(enciphered.begin(), enciphered.begin() + 100);
    const std::vector<std::uint8_t> hugeRealSize = WithWord(plain, 12, 0xFFFFFFF0u);
    const std::vector<std::uint8_t> smallerRealSize = WithWord(plain, 12, 4000);
    const std::vector<std::uint8_t> largerRealSize = WithWord(plain, 12, 6000);
    const std::vector<std::uint8_t> hugeCompressedSize = WithWord(plain, 8, 0xFFFFFFF0u);
    const std::vector<std::uint8_t> hugeEncryptedSize = WithWord(enciphered, 4, 0xFFFFFFF8u);

    const SCase cases[] = {
        {"wrong key", enciphered, &kOtherKey, "LZObject: key incorrect"},
        {"no key", enciphered, nullptr, "needs a key"},
        {"bad signature", badSignature, nullptr, "LZObject: not a valid data"},
        {"header only", std::vector<std::uint8_t>(plain.begin(), plain.begin() + 12), nullptr, "not a valid data"},
        {"truncated plain", truncated, nullptr, "LZObject: Decompress failed : ret -4"},
        {"truncated enciphered", truncatedEnciphered, &kKey, "LZObject: Decompress failed(decrypt) ret -4"},
        {"impossible real size", hugeRealSize, nullptr, "impossible"},
        {"real size too small", smallerRealSize, nullptr, "Decompress failed : ret -5"},
        {"real size too large", largerRealSize, nullptr, "LZObject: Size differs"},
    };
    for (const SCase& c : cases) {
        m_log.clear();
        CLZObject object;
        EXPECT_FALSE(CLZO::Instance().Decompress(object, c.stored.data(), c.stored.size(), c.key)) << c.what;
        EXPECT_EQ(m_log.size(), 1u) << c.what << ": " << JoinedLog();
        EXPECT_TRUE(LogHas(c.logLine)) << c.what << ": " << JoinedLog();
    }

    // Sizes that reach past the stored bytes are read only as far as the bytes go; the stream is whole here.
    for (const auto& [stored, key] : {std::pair{hugeCompressedSize, static_cast<const CObjectKey*>(nullptr)},
                                      std::pair{hugeEncryptedSize, &kKey}}) {
        CLZObject object;
        ASSERT_TRUE(CLZO::Instance().Decompress(object, stored.data(), stored.size(), key)) << JoinedLog();
        EXPECT_EQ(0, std::memcmp(object.GetBuffer(), data.data(), data.size()));
    }
}

TEST_F(CLZObjectTest, SmallBuffersComeBackToThePool) {
    const std::vector<std::uint8_t> stored = Build(SampleData(1000), nullptr);
    {
        CLZObject warm;
        ASSERT_TRUE(CLZO::Instance().Decompress(warm, stored.data(), stored.size(), nullptr));
    }
    const std::size_t freeBefore = CBufferPool::FreeBlockCount();
    ASSERT_GT(freeBefore, 0u);
    {
        CLZObject object;
        ASSERT_TRUE(CLZO::Instance().Decompress(object, stored.data(), stored.size(), nullptr));
        EXPECT_EQ(CBufferPool::FreeBlockCount(), freeBefore - 1);
    }
    EXPECT_EQ(CBufferPool::FreeBlockCount(), freeBefore);
}

TEST_F(CLZObjectTest, EncryptNeedsABuiltObject) {
    CLZObject object;
    EXPECT_FALSE(object.Encrypt(kKey));
    const std::vector<std::uint8_t> data = SampleData(10);
    ASSERT_TRUE(object.BeginCompress(data.data(), data.size()));
    EXPECT_FALSE(object.Encrypt(kKey)) << "not compressed yet";
    ASSERT_TRUE(object.Compress());
    EXPECT_TRUE(object.Encrypt(kKey));
    EXPECT_FALSE(object.Encrypt(kKey)) << "enciphered once only";
}
