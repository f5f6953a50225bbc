/*
 * Turns an 8-bit RGBA picture, four bytes a pixel, into a JPEG XR file held in memory, and makes
 * gradient pictures to feed it. The two public encoders differ only in how they repack the pixels
 * and which library format they name; both then go through encode, which drives the JXRGlue
 * encoder. The encoder writes through a table of callbacks onto a vector, and the finished bytes
 * are read only after it has been released. Failure at any checked step gives an empty vector.
 */
#include "jxr-encode/jxr_encode.h"

#include <JXRGlue.h>
#undef min
#undef max

#include <cmath>
#include <cstring>

namespace {

// A growing in-memory output for the encoder, which releases (closes) its stream when done; the library's
// own memory stream is of fixed size and freed at that point, losing the written length.
struct VectorStream {
    WMPStream stream;  // first, so the library's pointer is also this object's
    // Not owned: it points at a local of encode, declared before the stream so that it outlives
    // it.
    std::vector<std::uint8_t>* out;
    // Next byte to write. It moves independently of the vector's size, so the encoder can seek
    // back and overwrite what it wrote earlier.
    std::size_t position;
};

VectorStream* owner(WMPStream* stream) { return reinterpret_cast<VectorStream*>(stream); }

// Only clears the caller's pointer. The stream is a local of encode, so there is nothing to free,
// and the bytes stay in the vector for encode to return.
ERR closeStream(WMPStream** stream) {
    *stream = nullptr;
    return WMP_errSuccess;
}
Bool atEnd(WMPStream* stream) { return owner(stream)->position >= owner(stream)->out->size(); }
// The stream is for output only: a read fails and leaves the buffer untouched.
ERR readNothing(WMPStream*, void*, std::size_t) { return WMP_errFileIO; }
ERR writeBytes(WMPStream* stream, const void* bytes, std::size_t count) {
    VectorStream* self = owner(stream);
    // Grows only by what runs past the end: with 10 bytes held, 4 bytes written at position 8 make
    // 12. A write wholly inside keeps the size, and a gap left by seeking past the end is filled
    // with zeros.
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

CWMIStrCodecParam losslessParameters(bool withAlpha, COLORFORMAT colours) {
    CWMIStrCodecParam parameters;
    // Fields not set below must be zero rather than stack garbage, since the library reads the
    // whole struct.
    std::memset(&parameters, 0, sizeof parameters);
    parameters.cfColorFormat = colours;
    parameters.bdBitDepth = BD_LONG;
    parameters.bfBitstreamFormat = FREQUENCY;
    parameters.bProgressiveMode = 1;
    parameters.olOverlap = OL_ONE;
    parameters.sbSubband = SB_ALL;
    // 2 means colour plus a separately coded alpha plane, 0 no alpha at all.
    parameters.uAlphaMode = withAlpha ? 2 : 0;
    // Index 1 is the finest quantiser step, which the lossless result depends on. Alpha has its
    // own index, so both must be set.
    parameters.uiDefaultQPIndex = 1;
    parameters.uiDefaultQPIndexAlpha = 1;
    return parameters;
}

// Rows come out tightly packed, which encode relies on when it works out the stride. The alpha
// byte is dropped for opaque pictures, to match the formats pixelFormat picks for them.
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

enum class ESample { Int8, Int16, Half, Float, Fixed16, Fixed32 };

struct SStoredFormat {
    const char* name;
    const PKPixelFormatGUID* guid;
    ESample sample;
    int colours;  // 3 RGB, 1 grey, 4 CMYK
    bool alpha;
    int padding;  // unused samples after the colours
};

// Each row must describe exactly the layout of its GUID, because storedPixels builds the bytes
// from these numbers alone. The bits per pixel are a check: 64bppRGBHalf has 3 colours and 1
// padding sample of 2 bytes, 8 bytes in all.
const SStoredFormat kStoredFormats[] = {
    {"48bppRGB", &GUID_PKPixelFormat48bppRGB, ESample::Int16, 3, false, 0},
    {"64bppRGBA", &GUID_PKPixelFormat64bppRGBA, ESample::Int16, 3, true, 0},
    {"48bppRGBHalf", &GUID_PKPixelFormat48bppRGBHalf, ESample::Half, 3, false, 0},
    {"64bppRGBHalf", &GUID_PKPixelFormat64bppRGBHalf, ESample::Half, 3, false, 1},
    {"64bppRGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, ESample::Half, 3, true, 0},
    {"96bppRGBFloat", &GUID_PKPixelFormat96bppRGBFloat, ESample::Float, 3, false, 0},
    {"128bppRGBFloat", &GUID_PKPixelFormat128bppRGBFloat, ESample::Float, 3, false, 1},
    {"128bppRGBAFloat", &GUID_PKPixelFormat128bppRGBAFloat, ESample::Float, 3, true, 0},
    {"48bppRGBFixedPoint", &GUID_PKPixelFormat48bppRGBFixedPoint, ESample::Fixed16, 3, false, 0},
    {"64bppRGBAFixedPoint", &GUID_PKPixelFormat64bppRGBAFixedPoint, ESample::Fixed16, 3, true, 0},
    {"96bppRGBFixedPoint", &GUID_PKPixelFormat96bppRGBFixedPoint, ESample::Fixed32, 3, false, 0},
    {"128bppRGBAFixedPoint", &GUID_PKPixelFormat128bppRGBAFixedPoint, ESample::Fixed32, 3, true, 0},
    {"16bppGray", &GUID_PKPixelFormat16bppGray, ESample::Int16, 1, false, 0},
    {"16bppGrayHalf", &GUID_PKPixelFormat16bppGrayHalf, ESample::Half, 1, false, 0},
    {"32bppGrayFloat", &GUID_PKPixelFormat32bppGrayFloat, ESample::Float, 1, false, 0},
    {"16bppGrayFixedPoint", &GUID_PKPixelFormat16bppGrayFixedPoint, ESample::Fixed16, 1, false, 0},
    {"32bppGrayFixedPoint", &GUID_PKPixelFormat32bppGrayFixedPoint, ESample::Fixed32, 1, false, 0},
    {"32bppCMYK", &GUID_PKPixelFormat32bppCMYK, ESample::Int8, 4, false, 0},
    {"40bppCMYKAlpha", &GUID_PKPixelFormat40bppCMYKAlpha, ESample::Int8, 4, true, 0},
    {"64bppCMYK", &GUID_PKPixelFormat64bppCMYK, ESample::Int16, 4, false, 0},
    {"80bppCMYKAlpha", &GUID_PKPixelFormat80bppCMYKAlpha, ESample::Int16, 4, true, 0},
};

std::uint16_t toHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    // Rebiases the exponent from 127 to 15: 0.5 has 126, which becomes 14 and gives 0x3800.
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent <= 0) {  // the values here are at most 1, so only small ones come this way
        // Zero leaves here. The smallest non-zero value appendSample passes, 1/255/12.92 or about
        // 0.0003, still has exponent 3 and takes the normal path.
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000;
        const int shift = 14 - exponent;
        return static_cast<std::uint16_t>(sign | ((mantissa + (1u << (shift - 1))) >> shift));
    }
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) |
                                      ((mantissa + 0x1000) >> 13));
}

// Undoes the sRGB curve. Bytes up to 10 fall on the straight part; 128 gives about 0.216.
double toLinear(std::uint8_t value) {
    const double s = value / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

template <typename T>
void appendLe(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Colours are light (brought to linear for the wide formats); alpha and ink stay as they are.
void appendSample(std::vector<std::uint8_t>& out, ESample sample, std::uint8_t value, bool light) {
    const double linear = light ? toLinear(value) : value / 255.0;
    switch (sample) {
        case ESample::Int8: out.push_back(value); break;
        // 257 spreads a byte over the full 16-bit range: 255 becomes 65535 and 128 becomes 0x8080.
        case ESample::Int16: appendLe<std::uint16_t>(out, static_cast<std::uint16_t>(value * 257)); break;
        case ESample::Half: appendLe<std::uint16_t>(out, toHalf(static_cast<float>(linear))); break;
        case ESample::Float: appendLe<float>(out, static_cast<float>(linear)); break;
        case ESample::Fixed16:
            // 1.0 is stored as 8192, so byte 128 taken as light gives 1768. The 32-bit case works
            // alike with 1.0 at 2 to the 24th.
            appendLe<std::int16_t>(out, static_cast<std::int16_t>(std::lround(linear * 8192)));
            break;
        case ESample::Fixed32:
            appendLe<std::int32_t>(out, static_cast<std::int32_t>(std::lround(linear * 16777216)));
            break;
    }
}

std::vector<std::uint8_t> storedPixels(const PL_RgbaImage& image, const SStoredFormat& format) {
    std::vector<std::uint8_t> out;
    const bool light = format.sample != ESample::Int8 && format.sample != ESample::Int16;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const std::uint8_t* p = &image.pixels[i];
        if (format.colours == 4) {
            // Inks are the complement of the light: pure red (255, 0, 0) is stored as 0, 255, 255
            // and then black 0.
            for (int c = 0; c < 3; ++c) appendSample(out, format.sample, static_cast<std::uint8_t>(255 - p[c]), false);
            appendSample(out, format.sample, 0, false);
        } else {
            for (int c = 0; c < format.colours; ++c) appendSample(out, format.sample, p[c], light);
        }
        // Padding must come before alpha and after the colours, to keep the sample order of the
        // format.
        for (int pad = 0; pad < format.padding; ++pad) appendSample(out, format.sample, 0, false);
        if (format.alpha) appendSample(out, format.sample, p[3], false);
    }
    return out;
}

// Must agree with packedPixels on channel order and on whether alpha is present. Grey ignores
// withAlpha, as EncodeJxr turns away grey pictures with alpha beforehand.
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
    // Dividing by the last index makes the final column reach exactly 255: width 5 gives red 0,
    // 63, 127, 191, 255. A width of 1 would divide by zero, hence the fallback to 1; the height is
    // treated the same way.
    const int spanX = width > 1 ? width - 1 : 1;
    const int spanY = height > 1 ? height - 1 : 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / spanX);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / spanY);
            // Runs from 64 at the top left to 191 at the bottom right when both sides exceed 1.
            pixel[2] = static_cast<std::uint8_t>(64 + (x * 127 / spanX + y * 127 / spanY) / 2);
            pixel[3] = withAlpha ? static_cast<std::uint8_t>((x * 255 / spanX + y * 255 / spanY) / 2) : 255;
        }
    }
    return image;
}

namespace {

// The pixels must already be laid out as the format says, without gaps between rows. The picture
// supplies only its size here, and its height must be at least 1 because the stride is divided by
// it.
std::vector<std::uint8_t> encode(const PL_RgbaImage& image, const PKPixelFormatGUID& format, COLORFORMAT colours,
                                 bool withAlpha, std::vector<std::uint8_t> pixels) {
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
    CWMIStrCodecParam parameters = losslessParameters(withAlpha, colours);
    // Bytes per row: a 48bppRGB picture 10 pixels wide gives 60.
    const U32 stride = static_cast<U32>(pixels.size() / static_cast<std::size_t>(image.height));
    // The chain stops at the first failure, so pixels are written only once format, size and
    // resolution have been accepted.
    const bool written = !Failed(encoder->Initialize(encoder, &stream.stream, &parameters, sizeof parameters)) &&
                         !Failed(encoder->SetPixelFormat(encoder, format)) &&
                         !Failed(encoder->SetSize(encoder, image.width, image.height)) &&
                         !Failed(encoder->SetResolution(encoder, 96.0f, 96.0f)) &&
                         !Failed(encoder->WritePixels(encoder, static_cast<U32>(image.height), pixels.data(), stride));
    // Releasing finishes the file (its index is written last).
    encoder->Release(&encoder);
    // Bytes written before a failure are discarded, so a caller never gets part of a file.
    if (!written) return {};
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeJxr(const PL_RgbaImage& image, JxrLayout layout) {
    // 8bppGray has no room for alpha, while packedPixels would add a second byte to each pixel.
    if (layout == JxrLayout::Grey && image.hasAlpha) return {};
    return encode(image, pixelFormat(image.hasAlpha, layout), layout == JxrLayout::Grey ? Y_ONLY : YUV_444,
                  image.hasAlpha, packedPixels(image, layout));
}

// The name must match a table row exactly, case included. The format, not the picture's hasAlpha,
// decides whether alpha is stored, so a picture without alpha supplies whatever its fourth bytes
// hold, 255 in those from MakeGradientImage.
std::vector<std::uint8_t> EncodeJxrStored(const PL_RgbaImage& image, const std::string& format) {
    for (const SStoredFormat& stored : kStoredFormats) {
        if (format != stored.name) continue;
        const COLORFORMAT colours = stored.colours == 4 ? CMYK : stored.colours == 1 ? Y_ONLY : YUV_444;
        return encode(image, *stored.guid, colours, stored.alpha, storedPixels(image, stored));
    }
    return {};
}
