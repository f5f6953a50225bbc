#pragma once
// Reads back what the DDS writer produced, for checking: header fields and each level decompressed again
// with the compression library.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "patch/texcache/dds_writer.h"
#include "patch/texcache/rgba_image.h"

inline std::uint32_t DdsField(const std::vector<std::uint8_t>& dds, std::size_t offset) {
    return PL_Bytes_ReadLe32(dds.data() + offset);
}

inline std::string DdsFourCc(const std::vector<std::uint8_t>& dds) {
    return std::string(reinterpret_cast<const char*>(dds.data() + PL_DdsLayout::kFourCcOffset), 4);
}

// Decompresses level `index` of a file whose levels start at `offset`; advances offset past it.
PL_RgbaImage DecompressDdsLevel(const std::vector<std::uint8_t>& dds, PL_DdsFormat format, int width, int height,
                                std::size_t& offset);

// Peak signal-to-noise ratio over the colour channels, or over alpha alone; infinity when equal.
double ColourPsnr(const PL_RgbaImage& a, const PL_RgbaImage& b);
double AlphaPsnr(const PL_RgbaImage& a, const PL_RgbaImage& b);
