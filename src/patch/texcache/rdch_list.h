#pragma once
// The ".rdch" list of the textures a game pack needs converted, little-endian:
//   count N (int32; 0 or less: no entries), then N times:
//   name length L (int32), mip levels (int32), L bytes of name (no terminator).
// A name holds at most 1,279 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kPL_RdchMaxNameBytes = 1279;

struct PL_RdchEntry {
    std::string name;
    std::int32_t mipLevels = 0;
};

// Reads the whole list. A file too short to hold the count has no entries. Fails, with the reason in
// *error, when the count promises more records than the file can hold (checked before any memory is
// reserved for them), a name length is negative or above the limit, or a record runs past the end; then
// nothing is to be built from the list, since it is not the one that was published.
bool PL_Rdch_Parse(const std::uint8_t* data, std::size_t size, std::vector<PL_RdchEntry>& entries, std::string* error);
