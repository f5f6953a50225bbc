#pragma once
// The stand-in game (tests/launch/standin_game.cpp) as the tests use it: where the build put it, what
// it recorded in its folder, and the clipboard block it read, decoded.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// The stand-in in the build's bin folder, beside the test program.
inline std::string standInGamePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "swarmfix-standin-game").string();
}

// A copy of the stand-in at path (the launcher starts it in that folder, where it records).
inline void installStandInGame(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(standInGamePath(), path, std::filesystem::copy_options::overwrite_existing);
}

// The arguments the stand-in received (after its own name).
inline std::vector<std::string> standInArguments(const std::string& folder) {
    const std::string bytes = readFile(folder + "/argv.bin");
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The entries of a clipboard block; empty when the bytes do not hold exactly the announced entries.
inline std::vector<std::string> decodeClipboardBlock(const std::string& bytes) {
    auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    if (bytes.size() < 4) return {};
    const std::uint32_t count = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    std::vector<std::string> entries;
    size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 2 > bytes.size()) return {};
        const size_t length = byte(at) | byte(at + 1) << 8;
        at += 2;
        if (at + length > bytes.size()) return {};
        entries.push_back(bytes.substr(at, length));
        at += length;
    }
    if (at != bytes.size()) return {};
    return entries;
}

// What is wrong with a block that hands key over at a time from notBefore until now: "" when it holds
// exactly SEC_KEY=key, then SEC_TIME= that time.
inline std::string keyBlockMismatch(const std::string& bytes, const std::string& key, std::time_t notBefore) {
    const std::vector<std::string> entries = decodeClipboardBlock(bytes);
    if (entries.size() != 2) return "not a block of two entries: " + std::to_string(bytes.size()) + " bytes";
    if (entries[0] != "SEC_KEY=" + key) return "first entry " + entries[0];
    const std::string time = entries[1].rfind("SEC_TIME=", 0) == 0 ? entries[1].substr(9) : "";
    if (time.empty() || time.find_first_not_of("0123456789") != std::string::npos) return "second entry " + entries[1];
    const long long seconds = std::stoll(time);
    if (seconds < notBefore || seconds > std::time(nullptr)) return "time " + time + " is not of the launch";
    return "";
}
