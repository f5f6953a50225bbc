#include "jxr_fixture.h"

#include <JXRGlue.h>
#undef min
#undef max

#include <cstring>

namespace {

// A growing in-memory output for the encoder, which releases (closes) its stream when done; the library's
// own memory stream is of fixed size and freed at that point, losing the written length.
struct VectorStream {
    WMPStream stream;  // first, so the library's pointer is also this object's
    std::vector<std::uint8_t>* out;
    std::size_t position;
};

VectorStream* owner(WMPStream* stream) { return reinterpret_cast<VectorStream*>(stream); }

ERR closeStream(WMPStream** stream) {
    *stream = nullptr;
    return WMP_errSuccess;
}
Bool atEnd(WMPStream* stream) { return owner(stream)->position >= owner(stream)->out->size(); }
ERR readNothing(WMPStream*, void*, std::size_t) { return WMP_errFileIO; }
ERR writeBytes(WMPStream* stream, const void* bytes, std::size_t count) {
    VectorStream* self = owner(stream);
    if (self->out->size() < self->position + count) self->out->resize(self->position + count);
    std::memcpy(self->out->data() + self->position, bytes, count);
    self->position += count;
    return WMP_errSuccess;
}
ERR setPosition(WMPStream* stream, std::size_t position) {
    owner(stream)->position = position;
    return WMP_errSuccess;
}
ERR getPosition(WMPStream* stream, std::size_t* position) {
    *position = owner(stream)->position;
    return WMP_errSuccess;
}

CWMIStrCodecParam losslessParameters(bool withAlpha, JxrLayout layout) {
    CWMIStrCodecParam parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.cfColorFormat = layout == JxrLayout::Grey ? Y_ONLY : YUV_444;
    parameters.bdBitDepth = BD_LONG;
    parameters.bfBitstreamFormat = FREQUENCY;
    parameters.bProgressiveMode = 1;
    parameters.olOverlap = OL_ONE;
    parameters.sbSubband = SB_ALL;
    parameters.uAlphaMode = withAlpha ? 2 : 0;
    parameters.uiDefaultQPIndex = 1;
    parameters.uiDefaultQPIndexAlpha = 1;
    return parameters;
}

std::vector<std::uint8_t> packedPixels(const PL_RgbaImage& image, JxrLayout layout) {
    std::vector<std::uint8_t> packed;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::uint8_t* p = &image.pixels[i];
        if (layout == JxrLayout::Grey) {
            packed.push_back(p[0]);
        } else if (layout == JxrLayout::Swapped) {
            packed.insert(packed.end(), {p[2], p[1], p[0]});
        } else {
            packed.insert(packed.end(), {p[0], p[1], p[2]});
        }
        if (image.hasAlpha) packed.push_back(p[3]);
    }
    return packed;
}

const PKPixelFormatGUID& pixelFormat(bool withAlpha, JxrLayout layout) {
    switch (layout) {
        case JxrLayout::Grey: return GUID_PKPixelFormat8bppGray;
        case JxrLayout::Swapped: return withAlpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR;
        case JxrLayout::Natural: break;
    }
    return withAlpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB;
}

}  // namespace

PL_RgbaImage MakeGradientImage(int width, int height, bool withAlpha) {
    PL_RgbaImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = withAlpha;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const int spanX = width > 1 ? width - 1 : 1;
    const int spanY = height > 1 ? height - 1 : 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / spanX);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / spanY);
            pixel[2] = static_cast<std::uint8_t>(64 + (x * 127 / spanX + y * 127 / spanY) / 2);
            pixel[3] = withAlpha ? static_cast<std::uint8_t>((x * 255 / spanX + y * 255 / spanY) / 2) : 255;
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodeJxr(const PL_RgbaImage& image, JxrLayout layout) {
    if (layout == JxrLayout::Grey && image.hasAlpha) return {};
    std::vector<std::uint8_t> out;
    VectorStream stream{};
    stream.out = &out;
    stream.stream.Close = closeStream;
    stream.stream.EOS = atEnd;
    stream.stream.Read = readNothing;
    stream.stream.Write = writeBytes;
    stream.stream.SetPos = setPosition;
    stream.stream.GetPos = getPosition;

    PKImageEncode* encoder = nullptr;
    if (Failed(PKImageEncode_Create_WMP(&encoder))) return {};
    CWMIStrCodecParam parameters = losslessParameters(image.hasAlpha, layout);
    std::vector<std::uint8_t> pixels = packedPixels(image, layout);
    const U32 stride = static_cast<U32>(pixels.size() / static_cast<std::size_t>(image.height));
    const bool written =
        !Failed(encoder->Initialize(encoder, &stream.stream, &parameters, sizeof parameters)) &&
        !Failed(encoder->SetPixelFormat(encoder, pixelFormat(image.hasAlpha, layout))) &&
        !Failed(encoder->SetSize(encoder, image.width, image.height)) &&
        !Failed(encoder->SetResolution(encoder, 96.0f, 96.0f)) &&
        !Failed(encoder->WritePixels(encoder, static_cast<U32>(image.height), pixels.data(), stride));
    // Releasing finishes the file (its index is written last).
    encoder->Release(&encoder);
    if (!written) return {};
    return out;
}
