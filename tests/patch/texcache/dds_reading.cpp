#include "dds_reading.h"

#include <squish.h>

#include <limits>

namespace {

double psnr(const PL_RgbaImage& a, const PL_RgbaImage& b, int firstChannel, int channelCount) {
    double squares = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i += 4) {
        for (int c = firstChannel; c < firstChannel + channelCount; ++c) {
            const double difference = double(a.pixels[i + c]) - double(b.pixels[i + c]);
            squares += difference * difference;
            ++samples;
        }
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (squares / double(samples)));
}

}  // namespace

PL_RgbaImage DecompressDdsLevel(const std::vector<std::uint8_t>& dds, PL_DdsFormat format, int width, int height,
                                std::size_t& offset) {
    PL_RgbaImage level;
    level.width = width;
    level.height = height;
    level.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    squish::DecompressImage(level.pixels.data(), width, height, dds.data() + offset,
                            format == PL_DdsFormat::Dxt5 ? squish::kDxt5 : squish::kDxt1);
    offset += PL_Dds_LevelBytes(width, height, format);
    return level;
}

double ColourPsnr(const PL_RgbaImage& a, const PL_RgbaImage& b) { return psnr(a, b, 0, 3); }
double AlphaPsnr(const PL_RgbaImage& a, const PL_RgbaImage& b) { return psnr(a, b, 3, 1); }
