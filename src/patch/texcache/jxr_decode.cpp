#include "patch/texcache/jxr_decode.h"

// The library's headers need __ANSI__ (set by its pkg-config flags) and define min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

#include <cstring>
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

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

std::string describe(const char* what, ERR code) {
    return std::string("JPEG XR ") + what + " failed (library code " + std::to_string(code) + ")";
}

bool formatHasAlpha(const PKPixelFormatGUID& format) {
    PKPixelInfo info;
    std::memset(&info, 0, sizeof info);
    info.pGUIDPixFmt = &format;
    return !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha) != 0;
}

// Rows were decoded as packed RGB at the start of each 4-byte-per-pixel row; spread them out from the
// right so no pixel is overwritten before it is moved. The alpha bytes keep their prefilled 255.
void spreadRgbRows(PL_RgbaImage& image) {
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * stride;
        for (int x = image.width - 1; x >= 0; --x) {
            const std::size_t from = static_cast<std::size_t>(x) * 3;
            const std::size_t to = static_cast<std::size_t>(x) * 4;
            std::memmove(row + to, row + from, 3);
            row[to + 3] = 255;
        }
    }
}

}  // namespace

bool PL_Jxr_DimensionsAllowed(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > kPL_JxrMaxSide || height > kPL_JxrMaxSide) return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <= kPL_JxrMaxPixelBytes;
}

bool PL_Jxr_Decode(const std::uint8_t* data, std::size_t size, PL_RgbaImage& image, std::string* error) {
    image = PL_RgbaImage{};
    if (!data || size == 0) return fail(error, "JPEG XR image is empty");
    // A private copy: the container is trimmed before the library reads it (jxr_container.h).
    std::vector<std::uint8_t> file(data, data + size);
    if (!PL_Jxr_KeepImageEntriesOnly(file, error)) return false;
    StreamCloser stream;
    ERR code = CreateWS_Memory(&stream.stream, file.data(), file.size());
    if (Failed(code)) return fail(error, describe("stream set-up", code));
    DecoderReleaser decoder;
    code = PKImageDecode_Create_WMP(&decoder.decoder);
    if (Failed(code)) return fail(error, describe("decoder set-up", code));
    code = decoder.decoder->Initialize(decoder.decoder, stream.stream);
    if (Failed(code)) return fail(error, describe("header", code));

    I32 width = 0;
    I32 height = 0;
    code = decoder.decoder->GetSize(decoder.decoder, &width, &height);
    if (Failed(code)) return fail(error, describe("size query", code));
    if (!PL_Jxr_DimensionsAllowed(width, height)) {
        return fail(error, "JPEG XR image of " + std::to_string(width) + " x " + std::to_string(height) +
                               " pixels is outside the accepted size");
    }
    PKPixelFormatGUID format;
    code = decoder.decoder->GetPixelFormat(decoder.decoder, &format);
    if (Failed(code)) return fail(error, describe("pixel format query", code));
    const bool hasAlpha = formatHasAlpha(format);
    // Without this the decoder leaves a separately coded alpha plane out.
    if (hasAlpha) decoder.decoder->WMP.wmiSCP.uAlphaMode = 2;

    ConverterReleaser converter;
    code = PKCodecFactory_CreateFormatConverter(&converter.converter);
    if (Failed(code)) return fail(error, describe("converter set-up", code));
    code = converter.converter->Initialize(converter.converter, decoder.decoder, nullptr,
                                           hasAlpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB);
    if (Failed(code)) return fail(error, "JPEG XR pixel format cannot be converted to 8-bit RGB(A)");

    PL_RgbaImage decoded;
    decoded.width = width;
    decoded.height = height;
    decoded.hasAlpha = hasAlpha;
    decoded.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
    const PKRect rect{0, 0, width, height};
    code = converter.converter->Copy(converter.converter, &rect, decoded.pixels.data(),
                                     static_cast<U32>(width) * 4);
    if (Failed(code)) return fail(error, describe("decoding", code));
    if (!hasAlpha) spreadRgbRows(decoded);
    image = std::move(decoded);
    return true;
}
