#pragma once

#include <array>
#include <cstdint>

// A 128-bit key of the compressed-object cipher, read as four little-endian 32-bit words.
using CObjectKey = std::array<std::uint8_t, 16>;
