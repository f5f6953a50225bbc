#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The cipher of compression type 3: the first min(size, 2048) bytes run through Panama (little-endian) under
// a key derived from the entry name, with the pack's 32-byte key as initial value; the rest stays as it is.
// Enciphering and deciphering are the same operation.
namespace EntryCipher {
constexpr std::size_t kPackKeySize = 32;
constexpr std::size_t kCipheredPrefix = 2048;

// Output gets length bytes. Fails (with a pack-log line) when the pack key is not 32 bytes.
bool Transform(std::string_view name, const std::vector<std::uint8_t>& packKey, const std::uint8_t* input,
               std::uint8_t* output, std::size_t length);
}  // namespace EntryCipher
