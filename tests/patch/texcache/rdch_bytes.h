#pragma once
// ".rdch" texture lists for tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline void AppendLe32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The list of (name, mip levels), its count first, then any trailing bytes.
inline std::vector<std::uint8_t> RdchBytes(const std::vector<std::pair<std::string, int>>& textures,
                                           const std::vector<std::uint8_t>& trailing = {}) {
    std::vector<std::uint8_t> out;
    AppendLe32(out, static_cast<std::int32_t>(textures.size()));
    for (const auto& [name, levels] : textures) {
        AppendLe32(out, static_cast<std::int32_t>(name.size()));
        AppendLe32(out, levels);
        out.insert(out.end(), name.begin(), name.end());
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}
