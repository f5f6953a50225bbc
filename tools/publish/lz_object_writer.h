#pragma once
// Writes one ".lz" object: the unpacked size as 4 little-endian bytes, then one LZO1X-999 block. The
// block is compressed straight into a mapping of the object's temporary file, so a large file costs page
// cache rather than a heap buffer of its size; the room for the block is written out first, so a full
// disk is an error here and never a fault while the mapping is filled.

#include <cstddef>
#include <cstdint>
#include <string>

// Compresses size bytes at data (data may be null when size is 0) into target, replacing it only when the
// object is complete and on disk. *packedSize gets the object's size; *error a line when it fails.
bool PL_LzObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size,
                       std::uint64_t* packedSize, std::string* error);
