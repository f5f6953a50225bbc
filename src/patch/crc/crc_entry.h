#pragma once
// One line of a CRC list: a file of the patch, named relative to the save folder, with the CRC-32, size
// and last-write time the release gives it.

#include <cstdint>
#include <string>

struct PL_CrcEntry {
    // UTF-8, "/" separators (a backslash in the list becomes "/"), at most kPL_CrcNameMaxChars characters.
    // Not yet checked to stay inside the save folder: see crc_name.h.
    std::string name;
    std::uint32_t crc = 0;
    // The last-write time as a FILETIME (100 ns units since 1601-01-01 UTC), high half then low half.
    std::uint32_t lastWriteHigh = 0;
    std::uint32_t lastWriteLow = 0;
    // Files of 4 GiB or more cannot be listed.
    std::uint32_t size = 0;

    std::uint64_t LastWriteTime() const { return (std::uint64_t{lastWriteHigh} << 32) | lastWriteLow; }
    void SetLastWriteTime(std::uint64_t fileTime) {
        lastWriteHigh = static_cast<std::uint32_t>(fileTime >> 32);
        lastWriteLow = static_cast<std::uint32_t>(fileTime);
    }

    bool operator==(const PL_CrcEntry&) const = default;
};

constexpr std::size_t kPL_CrcNameMaxChars = 511;
