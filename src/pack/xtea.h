#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/object_key.h"

// XTEA with 32 cycles over independent 8-byte blocks (no chaining); both halves of a block are
// little-endian words, first word first. The length must be a multiple of 8.
void Xtea_EncipherBlocks(std::uint8_t* data, std::size_t length, const CObjectKey& key);
void Xtea_DecipherBlocks(const std::uint8_t* input, std::uint8_t* output, std::size_t length, const CObjectKey& key);
