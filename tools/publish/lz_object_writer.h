#pragma once
// Writes one ".lz" object: the unpacked size as 4 little-endian bytes, then one LZO1X-999 block. The
// block is compressed straight into a mapping of the object's temporary file, so a large file costs page
// cache rather than a heap buffer of its size; the room for the block is written out first, so a full
// disk is an error here and never a fault while the mapping is filled.
//
// Both writers hand the complete temporary file to a batch (publish/object_batch.h), which replaces the
// target once the batch is on disk.

#include <cstddef>
#include <cstdint>
#include <string>

class PL_ObjectBatch;

// Compresses size bytes at data (data may be null when size is 0) into target's temporary file and hands
// it to batch. *packedSize gets the object's size; *error a line when it fails.
bool PL_LzObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size, PL_ObjectBatch& batch,
                       std::uint64_t* packedSize, std::string* error);

// Whether the file listed as name travels as it is: the patcher never unpacks the object of a file
// whose own name ends in ".lz" (any letter case), so such a file is published uncompressed.
bool PL_LzObject_TravelsRaw(const std::string& name);
// Writes the bytes as they are into target's temporary file and hands it to batch.
bool PL_RawObject_Write(const std::string& target, const std::uint8_t* data, std::size_t size, PL_ObjectBatch& batch,
                        std::uint64_t* objectSize, std::string* error);
