#include "pack/xtea.h"

#include "base/byte_order.h"

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

struct SKeyWords {
    std::uint32_t k[4];
};

SKeyWords KeyWords(const CObjectKey& key) {
    SKeyWords words{};
    for (int i = 0; i < 4; ++i) {
        words.k[i] = PL_Bytes_ReadLe32(key.data() + 4 * i);
    }
    return words;
}

}  // namespace

void Xtea_EncipherBlocks(std::uint8_t* data, std::size_t length, const CObjectKey& key) {
    const SKeyWords kw = KeyWords(key);
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
        std::uint32_t v0 = PL_Bytes_ReadLe32(data + at);
        std::uint32_t v1 = PL_Bytes_ReadLe32(data + at + 4);
        std::uint32_t sum = 0;
        for (int i = 0; i < kCycles; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + kw.k[sum & 3]);
            sum += kDelta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + kw.k[(sum >> 11) & 3]);
        }
        PL_Bytes_WriteLe32(data + at, v0);
        PL_Bytes_WriteLe32(data + at + 4, v1);
    }
}

void Xtea_DecipherBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length, const CObjectKey& key) {
    const SKeyWords kw = KeyWords(key);
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
        std::uint32_t v0 = PL_Bytes_ReadLe32(input + at);
        std::uint32_t v1 = PL_Bytes_ReadLe32(input + at + 4);
        std::uint32_t sum = kDelta * kCycles;
        for (int i = 0; i < kCycles; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + kw.k[(sum >> 11) & 3]);
            sum -= kDelta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + kw.k[sum & 3]);
        }
        PL_Bytes_WriteLe32(output + at, v0);
        PL_Bytes_WriteLe32(output + at + 4, v1);
    }
}
