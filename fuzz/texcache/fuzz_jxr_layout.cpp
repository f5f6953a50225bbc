// Fuzzes the JPEG XR container reader that the cache builder runs in its own process before any helper
// sees an image: whatever the bytes, it reads nothing past them, and what it accepts describes image (and
// alpha) data that lies within them. The trimming of the directory, which the helper runs before the
// decoder, keeps the file's length and never finds more than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/texcache/jxr_container.h"
#include "patch/texcache/jxr_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PL_JxrLayout layout;
    std::string error;
    if (PL_Jxr_ReadLayout(data, size, layout, &error)) {
        if (layout.imageOffset + layout.imageBytes > size) std::abort();
        if (layout.hasAlphaPlane && layout.alphaOffset + layout.alphaBytes > size) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    PL_JxrImageInfo info;
    if (PL_Jxr_Inspect(data, size, info, nullptr) && !PL_Jxr_DimensionsAllowed(info.width, info.height)) std::abort();
    std::vector<std::uint8_t> file(data, data + size);
    PL_Jxr_KeepImageEntriesOnly(file, nullptr);
    if (file.size() != size) std::abort();
    return 0;
}
