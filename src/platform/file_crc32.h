#pragma once

#include <cstdint>
#include <string>

// CRC-32 of a whole file. False when the file cannot be opened or read, and for an empty file, which a
// mapping could not take either (an empty listed file thus always counts as changed).
//
// The file is read in large pieces into memory the thread keeps, not mapped: a checking run reads
// hundreds of files, and a mapping's set-up and tear-down (page faults, a TLB flush on every CPU the
// process runs on) cost more than copying the bytes.
bool PL_File_Crc32(const std::string& path, std::uint32_t& crc);
