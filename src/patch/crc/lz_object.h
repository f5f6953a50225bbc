#pragma once
// The ".lz" object served beside each file of a CRC list:
//
//   offset 0, 4 bytes   unpacked size N, unsigned, little-endian
//   offset 4, the rest  one LZO1X block that unpacks to N bytes
//
// No signature and no checksum of its own: the CRC list carries the file's size and CRC-32, and an
// unpacked object is installed only when it matches both. The announced size is compared with the
// listed one before any output is sized, so a hostile object cannot make the patcher reserve more than
// the list allows. Unpacking runs from a mapping of the object into a mapping of the temporary output
// file, so memory use does not grow with the file (the kernel pages both in and out).

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/message_list.h"
#include "patch/crc/crc_entry.h"
#include "platform/file_replace.h"

constexpr std::size_t kPL_LzHeaderSize = 4;

// The announced unpacked size; false when the object is shorter than its header.
bool PL_LzObject_ReadSize(const std::uint8_t* object, std::size_t length, std::uint32_t* size);

// Runs the bounds-checked LZO1X decompressor over the block behind the header into out (capacity
// bytes); *unpacked gets the length it reports. False when the object is shorter than its header or
// the decompressor reports anything but success (damaged data, output that would overflow capacity,
// bytes left over behind the block).
bool PL_LzObject_UnpackBlock(const std::uint8_t* object, std::size_t length, std::uint8_t* out,
                             std::size_t capacity, std::size_t* unpacked);

// Unpacks the object in memory into the temporary file of writer (which has begun) and checks the
// result against expected's size and CRC-32; expected.name names the file in messages. Does not commit:
// the caller may still set times, then commits. On failure the writer is abandoned (no temporary file
// is left) and exactly one level-2 line is added to messages (optional):
//   object shorter than its header, decompressor failure   ERROR_LZO_DECOMPRESS
//   announced or unpacked size differs from the list        OBJECT_SIZE_MISMATCH (name, got, listed)
//   CRC-32 differs from the list                            OBJECT_CRC_MISMATCH (name, got, listed)
//   the output cannot be sized or mapped                    FAILED_WRITE_FILE (system error)
bool PL_LzObject_UnpackInto(const std::uint8_t* object, std::size_t length, const PL_CrcEntry& expected,
                            PL_ReplacingWriter& writer, PL_MessageList* messages);

// The same from the object file at objectPath, read through a mapping. An object file that cannot be
// opened or mapped adds _WFOPEN_S_ERROR (path, "rb").
bool PL_LzObject_UnpackFileInto(const std::string& objectPath, const PL_CrcEntry& expected,
                                PL_ReplacingWriter& writer, PL_MessageList* messages);

// Unpacks the object file over target: temporary file beside target, unpack and check, then rename.
// Nothing is left behind on failure and target is as it was. Adds FAILED_CREATE_FILE when the
// temporary file cannot be made and FAILED_WRITE_FILE (system error) when it cannot be committed,
// besides the lines above.
bool PL_LzObject_InstallFile(const std::string& objectPath, const std::string& target, const PL_CrcEntry& expected,
                             PL_Durability durability, PL_MessageList* messages);
