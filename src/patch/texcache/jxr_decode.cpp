#include "patch/texcache/jxr_decode.h"

// The library's headers need __ANSI__ (set by its pkg-config flags) and define min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "patch/texcache/jxr_container.h"

namespace {

struct StreamCloser {
    WMPStream* stream = nullptr;
    ~StreamCloser() {
        if (stream) CloseWS_Memory(&stream);
    }
};

struct DecoderReleaser {
    PKImageDecode* decoder = nullptr;
    ~DecoderReleaser() {
        if (decoder) decoder->Release(&decoder);
    }
};

struct ConverterReleaser {
    PKFormatConverter* converter = nullptr;
    ~ConverterReleaser() {
        if (converter) converter->Release(&converter);
    }
};

constexpr std::size_t kRgbaBytes = 4;

struct SFailure {
    std::string* error;
    PL_TextureFailure* kind;
};

bool fail(const SFailure& out, const std::string& reason, PL_TextureFailure kind = PL_TextureFailure::Image) {
    if (out.error) *out.error = reason;
    if (out.kind) *out.kind = kind;
    return false;
}

// For the container checks, which give the reason themselves.
bool refuse(const SFailure& out) {
    if (out.kind) *out.kind = PL_TextureFailure::Image;
    return false;
}

// The library reports a failed allocation with its own code; that says nothing about the image.
bool failCode(const SFailure& out, const char* what, ERR code) {
    return fail(out, std::string("JPEG XR ") + what + " failed (library code " + std::to_string(code) + ")",
                code == WMP_errOutOfMemory ? PL_TextureFailure::Memory : PL_TextureFailure::Image);
}

bool lookUp(const PKPixelFormatGUID& format, PKPixelInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.pGUIDPixFmt = &format;
    return !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD));
}

int storedBytesPerPixel(const PKPixelInfo& info) { return std::max(1, static_cast<int>((info.cbitUnit + 7) / 8)); }

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the library converts from one format to the other in one step (or they are the same).
bool converts(const PKPixelFormatGUID& from, const PKPixelFormatGUID& to) {
    if (sameFormat(from, to)) return true;
    for (U32 i = 0;; ++i) {
        const PKPixelFormatGUID* target = nullptr;
        if (Failed(PKFormatConverter_EnumConversions(&from, i, &target)) || target == nullptr) return false;
        if (sameFormat(*target, to)) return true;
    }
}

// How a stored format becomes 8-bit RGBA: the format the library decodes into, and what is left to do here.
enum class EFinish { Rgb, Rgba, Grey, Cmyk8, Cmyk16 };

struct SPlan {
    const PKPixelFormatGUID* decodeInto = nullptr;
    EFinish finish = EFinish::Rgb;
    int channels = 0;  // of the decoded format, for CMYK(A)
};

bool planFor(const PKPixelFormatGUID& stored, const PKPixelInfo& info, SPlan& plan) {
    const bool alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
    const PKPixelFormatGUID& rgb = alpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB;
    if (info.cfColorFormat == CMYK && (info.bdBitDepth == BD_8 || info.bdBitDepth == BD_16)) {
        plan =
            SPlan{&stored, info.bdBitDepth == BD_8 ? EFinish::Cmyk8 : EFinish::Cmyk16, static_cast<int>(info.cChannel)};
        return true;
    }
    if (converts(stored, rgb)) {
        plan = SPlan{&rgb, alpha ? EFinish::Rgba : EFinish::Rgb, 0};
        return true;
    }
    if (info.cfColorFormat == Y_ONLY && !alpha && converts(stored, GUID_PKPixelFormat8bppGray)) {
        plan = SPlan{&GUID_PKPixelFormat8bppGray, EFinish::Grey, 0};
        return true;
    }
    return false;
}

std::uint8_t subtractive(unsigned ink, unsigned black) {
    return static_cast<std::uint8_t>((255 - ink) * (255 - black) / 255);
}

// One decoded row (in the plan's format) as RGBA.
void finishRow(const std::uint8_t* in, std::uint8_t* out, int width, const SPlan& plan) {
    for (int x = 0; x < width; ++x, out += kRgbaBytes) {
        switch (plan.finish) {
            case EFinish::Rgb:
                std::copy_n(in + x * 3, 3, out);
                out[3] = 255;
                break;
            case EFinish::Rgba: std::copy_n(in + x * 4, 4, out); break;
            case EFinish::Grey: out[0] = out[1] = out[2] = in[x], out[3] = 255; break;
            case EFinish::Cmyk8:
            case EFinish::Cmyk16: {
                // 16-bit samples are little-endian; their high byte is the 8-bit value.
                const int sample = plan.finish == EFinish::Cmyk8 ? 1 : 2;
                const std::uint8_t* pixel = in + static_cast<std::size_t>(x) * plan.channels * sample + (sample - 1);
                const unsigned black = pixel[3 * sample];
                for (int c = 0; c < 3; ++c) out[c] = subtractive(pixel[c * sample], black);
                out[3] = plan.channels > 4 ? pixel[4 * sample] : 255;
                break;
            }
        }
    }
}

// Packs the rows, decoded at the given stride, into RGBA rows without padding at the buffer's start.
void packRows(std::vector<std::uint8_t>& buffer, int width, int height, std::size_t stride, const SPlan& plan) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kRgbaBytes;
    std::vector<std::uint8_t> row(rowBytes);
    // Row y goes to y * rowBytes, never past where row y + 1 starts, since the stride is at least rowBytes.
    for (int y = 0; y < height; ++y) {
        finishRow(buffer.data() + static_cast<std::size_t>(y) * stride, row.data(), width, plan);
        std::copy(row.begin(), row.end(), buffer.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    }
    buffer.resize(rowBytes * static_cast<std::size_t>(height));
}

bool decode(const std::uint8_t* data, std::size_t size, PL_RgbaImage& image, const SFailure& out) {
    PL_JxrImageInfo info;
    if (!PL_Jxr_Inspect(data, size, info, out.error)) return refuse(out);
    // A private copy: the container is trimmed before the library reads it (jxr_container.h).
    std::vector<std::uint8_t> file(data, data + size);
    if (!PL_Jxr_KeepImageEntriesOnly(file, out.error)) return refuse(out);
    StreamCloser stream;
    ERR code = CreateWS_Memory(&stream.stream, file.data(), file.size());
    if (Failed(code)) return failCode(out, "stream set-up", code);
    DecoderReleaser decoder;
    code = PKImageDecode_Create_WMP(&decoder.decoder);
    if (Failed(code)) return failCode(out, "decoder set-up", code);
    code = decoder.decoder->Initialize(decoder.decoder, stream.stream);
    if (Failed(code)) return failCode(out, "header", code);

    I32 width = 0;
    I32 height = 0;
    code = decoder.decoder->GetSize(decoder.decoder, &width, &height);
    if (Failed(code)) return failCode(out, "size query", code);
    // The buffer is sized from the container; an image coded larger than it says would overrun it.
    if (width != info.width || height != info.height) {
        return fail(out, "JPEG XR image of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels differs from the size its container gives");
    }
    PKPixelFormatGUID format;
    code = decoder.decoder->GetPixelFormat(decoder.decoder, &format);
    if (Failed(code)) return failCode(out, "pixel format query", code);
    PKPixelInfo pixel;
    SPlan plan;
    if (!lookUp(format, pixel) || storedBytesPerPixel(pixel) > info.storedBytesPerPixel ||
        !planFor(format, pixel, plan)) {
        return fail(out, "JPEG XR pixel format cannot be converted to 8-bit RGB(A)");
    }
    const bool hasAlpha = (pixel.grBit & PK_pixfmtHasAlpha) != 0;
    // Without this the decoder leaves a separately coded alpha plane out.
    if (hasAlpha) decoder.decoder->WMP.wmiSCP.uAlphaMode = 2;

    ConverterReleaser converter;
    code = PKCodecFactory_CreateFormatConverter(&converter.converter);
    if (Failed(code)) return failCode(out, "converter set-up", code);
    code = converter.converter->Initialize(converter.converter, decoder.decoder, nullptr, *plan.decodeInto);
    if (Failed(code)) return fail(out, "JPEG XR pixel format cannot be converted to 8-bit RGB(A)");

    const std::size_t stride =
        static_cast<std::size_t>(PL_Jxr_DecodeBufferBytes(info) / static_cast<std::uint64_t>(height));
    std::vector<std::uint8_t> buffer(stride * static_cast<std::size_t>(height));
    const PKRect rect{0, 0, width, height};
    code = converter.converter->Copy(converter.converter, &rect, buffer.data(), static_cast<U32>(stride));
    if (Failed(code)) return failCode(out, "decoding", code);
    packRows(buffer, width, height, stride, plan);
    image.width = width;
    image.height = height;
    image.hasAlpha = hasAlpha;
    image.pixels = std::move(buffer);
    return true;
}

}  // namespace

bool PL_Jxr_DimensionsAllowed(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > kPL_JxrMaxSide || height > kPL_JxrMaxSide) return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * kRgbaBytes <= kPL_JxrMaxPixelBytes;
}

bool PL_Jxr_Inspect(const std::uint8_t* data, std::size_t size, PL_JxrImageInfo& info, std::string* error) {
    info = PL_JxrImageInfo{};
    if (!data || size == 0) {
        if (error) *error = "JPEG XR image is empty";
        return false;
    }
    PL_JxrLayout layout;
    if (!PL_Jxr_ReadLayout(data, size, layout, error)) return false;
    if (!PL_Jxr_DimensionsAllowed(layout.width, layout.height)) {
        if (error) {
            *error = "JPEG XR image of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                     " pixels is outside the accepted size";
        }
        return false;
    }
    PKPixelFormatGUID format;
    std::memcpy(&format, layout.pixelFormat.data(), sizeof format);
    PKPixelInfo pixel;
    if (!lookUp(format, pixel)) {
        if (error) *error = "JPEG XR pixel format is unknown";
        return false;
    }
    info.width = static_cast<int>(layout.width);
    info.height = static_cast<int>(layout.height);
    info.storedBytesPerPixel = storedBytesPerPixel(pixel);
    info.hasAlpha = (pixel.grBit & PK_pixfmtHasAlpha) != 0;
    return true;
}

std::uint64_t PL_Jxr_DecodeBufferBytes(const PL_JxrImageInfo& info) {
    const std::uint64_t perPixel = static_cast<std::uint64_t>(std::max<int>(info.storedBytesPerPixel, kRgbaBytes));
    return static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) * perPixel;
}

bool PL_Jxr_Decode(const std::uint8_t* data, std::size_t size, PL_RgbaImage& image, std::string* error,
                   PL_TextureFailure* failure) {
    image = PL_RgbaImage{};
    if (failure) *failure = PL_TextureFailure::None;
    try {
        return decode(data, size, image, SFailure{error, failure});
    } catch (const std::bad_alloc&) {
        image = PL_RgbaImage{};
        return fail(SFailure{error, failure}, "out of memory while decoding a texture", PL_TextureFailure::Memory);
    }
}
