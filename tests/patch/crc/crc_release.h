#pragma once
// A release as a publisher serves it, made at test time: <root>/<version>/crclist and one ".lz" object
// per file, plus helpers to compare a game folder with it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/format.h"
#include "patch/crc/crc_entry.h"
#include "patch/crc/lz_object_writer.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

// A listed time for the n-th file: 2020-01-01 plus n seconds, as a FILETIME.
inline std::uint64_t ReleaseTime(int n) { return (13222656000ull + static_cast<std::uint64_t>(n)) * 10000000ull; }

inline PL_CrcEntry ReleaseEntry(const std::string& name, const std::string& content, int n) {
    PL_CrcEntry e;
    e.name = name;
    e.crc = PL_Crc32(content.data(), content.size());
    e.size = static_cast<std::uint32_t>(content.size());
    e.SetLastWriteTime(ReleaseTime(n));
    return e;
}

// Writes the objects and the list of files (name -> content) below root/version; returns the entries.
inline std::vector<PL_CrcEntry> PublishRelease(const TempDir& root, const std::string& version,
                                               const std::map<std::string, std::string>& files) {
    std::vector<PL_CrcEntry> entries;
    std::string list = "# encoding: utf-8\r\n";
    int n = 0;
    for (const auto& [name, content] : files) {
        const PL_CrcEntry e = ReleaseEntry(name, content, ++n);
        // As the publisher does it: a file whose own name ends in ".lz" travels as it is.
        const bool raw = name.size() >= 3 && (name.ends_with(".lz") || name.ends_with(".LZ"));
        std::string object = raw ? content : std::string();
        if (!raw) PL_LzObject_Pack(content, object);
        root.write(version + "/" + name + ".lz", object);
        list += PL_Format("%08x %u %u %u %s\r\n", e.crc, e.size, e.lastWriteHigh, e.lastWriteLow, e.name);
        entries.push_back(e);
    }
    root.write(version + "/crclist", list);
    return entries;
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uint64_t LastWriteTimeOf(const std::string& path) {
    PL_FileStatus status;
    return PL_FileSystem_Status(path, &status) ? status.lastWriteTime : 0;
}
