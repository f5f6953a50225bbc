#pragma once
// Builds small ZIP archives in memory so tests can shape (and damage) every field the reader uses.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntrySpec {
    std::string name;
    std::string data;
    int method = 0;           // 0 stored, 8 deflated
    bool descriptor = false;  // sizes left 0 in the local header, as streaming writers do
};

struct BuiltZip {
    std::string bytes;
    std::vector<size_t> localOffsets;    // of each local header
    std::vector<size_t> centralOffsets;  // of each central record
    size_t endOffset = 0;
};

inline void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(s, static_cast<std::uint16_t>(v >> 16));
}
inline void set32(std::string& s, size_t at, std::uint32_t v) {
    std::string tmp;
    put32(tmp, v);
    s.replace(at, 4, tmp);
}

inline std::string rawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline BuiltZip buildZip(const std::vector<ZipEntrySpec>& entries, const std::string& comment = "") {
    BuiltZip zip;
    std::string& s = zip.bytes;
    std::vector<std::string> packed;
    for (const ZipEntrySpec& e : entries) {
        packed.push_back(e.method == 8 ? rawDeflate(e.data) : e.data);
        const std::string& p = packed.back();
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
        zip.localOffsets.push_back(s.size());
        put32(s, 0x04034B50);
        put16(s, 20);
        put16(s, e.descriptor ? 8 : 0);
        put16(s, static_cast<std::uint16_t>(e.method));
        put32(s, 0);
        put32(s, e.descriptor ? 0 : crc);
        put32(s, e.descriptor ? 0 : static_cast<std::uint32_t>(p.size()));
        put32(s, e.descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
        put16(s, static_cast<std::uint16_t>(e.name.size()));
        put16(s, 0);
        s += e.name;
        s += p;
        if (e.descriptor) {
            put32(s, 0x08074B50);
            put32(s, crc);
            put32(s, static_cast<std::uint32_t>(p.size()));
            put32(s, static_cast<std::uint32_t>(e.data.size()));
        }
    }
    const size_t directoryStart = s.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntrySpec& e = entries[i];
        zip.centralOffsets.push_back(s.size());
        put32(s, 0x02014B50);
        put16(s, 20);
        put16(s, 20);
        put16(s, e.descriptor ? 8 : 0);
        put16(s, static_cast<std::uint16_t>(e.method));
        put32(s, 0);
        put32(s, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size())));
        put32(s, static_cast<std::uint32_t>(packed[i].size()));
        put32(s, static_cast<std::uint32_t>(e.data.size()));
        put16(s, static_cast<std::uint16_t>(e.name.size()));
        put16(s, 0);
        put16(s, 0);
        put16(s, 0);
        put16(s, 0);
        put32(s, 0);
        put32(s, static_cast<std::uint32_t>(zip.localOffsets[i]));
        s += e.name;
    }
    zip.endOffset = s.size();
    put32(s, 0x06054B50);
    put16(s, 0);
    put16(s, 0);
    put16(s, static_cast<std::uint16_t>(entries.size()));
    put16(s, static_cast<std::uint16_t>(entries.size()));
    put32(s, static_cast<std::uint32_t>(zip.endOffset - directoryStart));
    put32(s, static_cast<std::uint32_t>(directoryStart));
    put16(s, static_cast<std::uint16_t>(comment.size()));
    s += comment;
    return zip;
}
