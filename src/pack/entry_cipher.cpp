#include "pack/entry_cipher.h"

#include <crypto++/panama.h>
#include <crypto++/ripemd.h>
#include <crypto++/sha.h>
#include <crypto++/tiger.h>
#include <crypto++/whrlpool.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "pack/pack_log.h"
#include "pack/pack_name.h"

namespace {

enum class EHash { kWhirlpool, kTiger, kSha1, kRipemd128 };

template <typename THash>
void FirstSixteen(std::string_view text, std::uint8_t* out) {
    THash hash;
    std::array<std::uint8_t, THash::DIGESTSIZE> digest{};
    hash.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    std::memcpy(out, digest.data(), 16);
}

void HashPrefix(EHash which, std::string_view text, std::uint8_t* out) {
    switch (which) {
        case EHash::kWhirlpool: FirstSixteen<CryptoPP::Whirlpool>(text, out); break;
        case EHash::kTiger: FirstSixteen<CryptoPP::Tiger>(text, out); break;
        case EHash::kSha1: FirstSixteen<CryptoPP::SHA1>(text, out); break;
        case EHash::kRipemd128: FirstSixteen<CryptoPP::RIPEMD128>(text, out); break;
    }
}

// Key bytes 0-15 come from a hash picked by the name's CRC, bytes 16-31 from one picked by key byte 0.
std::array<std::uint8_t, 32> NameKey(std::string_view name) {
    static constexpr EHash kFirst[4] = {EHash::kWhirlpool, EHash::kTiger, EHash::kSha1, EHash::kRipemd128};
    static constexpr EHash kSecond[4] = {EHash::kSha1, EHash::kRipemd128, EHash::kWhirlpool, EHash::kTiger};
    std::array<std::uint8_t, 32> key{};
    HashPrefix(kFirst[PackName_Crc(name) % 4], name, key.data());
    HashPrefix(kSecond[key[0] % 4], name, key.data() + 16);
    return key;
}

}  // namespace

namespace EntryCipher {

bool Transform(std::string_view name, const std::vector<std::uint8_t>& packKey, const std::uint8_t* input,
               std::uint8_t* output, std::size_t length) {
    if (packKey.size() != kPackKeySize) {
        log_message("VornPack: type 3 needs a pack key of 32 bytes (%.*s)", static_cast<int>(name.size()), name.data());
        return false;
    }
    const std::size_t prefix = std::min(length, kCipheredPrefix);
    try {
        const std::array<std::uint8_t, 32> key = NameKey(name);
        CryptoPP::PanamaCipher<CryptoPP::LittleEndian>::Encryption cipher(key.data(), key.size(), packKey.data());
        if (prefix > 0) {
            cipher.ProcessData(output, input, prefix);
        }
    } catch (const std::exception& error) {
        log_message("VornPack: type 3 cipher failed: %s", error.what());
        return false;
    }
    if (length > prefix) {
        std::memmove(output + prefix, input + prefix, length - prefix);
    }
    return true;
}

}  // namespace EntryCipher
