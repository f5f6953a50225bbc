#pragma once
// A real JPEG XR file that crashes the decoder library: one byte of a valid file's coded data changed.
// About four in ten such single-byte damages end the decoding process with a bad memory access, so the
// search, run on the real helper, finds one within a few tries; which one depends on the library's
// version, hence a search rather than a stored file.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "jxr-encode/jxr_encode.h"
#include "patch/texcache/texture_conversion_queue.h"
#include "worker_programs.h"

inline std::optional<std::vector<std::uint8_t>> FindDecoderCrash(const std::vector<std::uint8_t>& good) {
    std::mt19937 random(20261215);
    PL_TextureConversionQueue queue(RealWorkers(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<std::uint8_t> damaged = good;
        const std::size_t at = 64 + random() % (damaged.size() - 64);
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1 + random() % 255));
        queue.Submit(damaged, 1);
        PL_TextureConversion result;
        if (!queue.TakeNext(result, [] { return true; })) return std::nullopt;
        if (result.status == PL_ConversionStatus::Refused && result.error.find("ended") != std::string::npos)
            return damaged;
    }
    return std::nullopt;
}
