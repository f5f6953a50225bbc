#pragma once
// The amount and folder of a recorded "CRC_DISK_FULL <n> MiB <folder>" line (the fake context's
// message lists show a key with its values), for tests that free what the line asks and run again.

#include <cstdint>
#include <sstream>
#include <string>

struct DiskFullLine {
    bool found = false;
    std::uint64_t bytes = 0;  // the amount, in bytes
    std::string unit;         // as written: "MiB"
    std::string folder;
};

inline DiskFullLine FindDiskFullLine(const std::string& text) {
    static const std::string kKey = "CRC_DISK_FULL ";
    DiskFullLine line;
    const std::size_t at = text.find(kKey);
    if (at == std::string::npos) return line;
    line.found = true;
    std::istringstream values(text.substr(at + kKey.size()));
    double amount = 0;
    values >> amount >> line.unit >> line.folder;
    line.bytes = static_cast<std::uint64_t>(amount * (std::uint64_t{1} << 20));
    return line;
}
