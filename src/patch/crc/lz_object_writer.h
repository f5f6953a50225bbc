#pragma once
// Building ".lz" objects (see lz_object.h): the 4-byte little-endian unpacked size followed by one
// LZO1X-999 block. Used by the publisher and by tests. Each call has its own work memory, so objects can
// be built on several threads at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The most bytes an object of a length-byte file can take (header plus LZO1X's worst case).
std::size_t PL_LzObject_MaxPackedSize(std::size_t length);

// Builds the object of data into out, which holds capacity bytes (at least PL_LzObject_MaxPackedSize);
// *packedLength gets its size. False when data is 4 GiB or longer, out is too small, or the compressor
// fails.
bool PL_LzObject_Pack(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t capacity,
                      std::size_t* packedLength);
// The same into a string that becomes exactly the object.
bool PL_LzObject_Pack(std::string_view data, std::string& object);
