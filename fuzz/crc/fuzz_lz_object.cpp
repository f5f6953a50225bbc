// Fuzzes ".lz" object unpacking. The input is the object. It is unpacked once into a bounded buffer
// (what unpacks must pack and unpack again to the same bytes) and once through a replacing writer into a
// temporary file, listed with the size it announces (up to a bound) so the mapped path and the CRC check run; the writer
// is never committed, so nothing is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/crc/lz_object.h"
#include "patch/crc/lz_object_writer.h"
#include "platform/file_replace.h"

namespace {

constexpr std::uint32_t kMaxUnpacked = 1 << 20;

const std::string& scratchTarget() {
    static const std::string target = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-lz-object-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return pattern + "/file.bin";
    }();
    return target;
}

void checkRoundTrip(const std::uint8_t* data, std::size_t size) {
    std::uint32_t announced = 0;
    if (!PL_LzObject_ReadSize(data, size, &announced) || announced > kMaxUnpacked) return;
    std::vector<std::uint8_t> out(announced);
    std::size_t unpacked = 0;
    if (!PL_LzObject_UnpackBlock(data, size, out.data(), out.size(), &unpacked)) return;
    if (unpacked > announced) std::abort();
    std::string again;
    const std::string_view content(reinterpret_cast<const char*>(out.data()), unpacked);
    if (!PL_LzObject_Pack(content, again)) std::abort();
    std::vector<std::uint8_t> back(unpacked);
    std::size_t backLength = 0;
    if (!PL_LzObject_UnpackBlock(reinterpret_cast<const std::uint8_t*>(again.data()), again.size(), back.data(),
                                 back.size(), &backLength) ||
        backLength != unpacked || std::string_view(reinterpret_cast<const char*>(back.data()), unpacked) != content) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkRoundTrip(data, size);

    PL_CrcEntry expected;
    expected.name = "file.bin";
    std::uint32_t announced = 0;
    expected.size = PL_LzObject_ReadSize(data, size, &announced) && announced <= kMaxUnpacked ? announced : 1000;
    // Through a mapping of the output file, and through the unpack buffer that small files use.
    static PL_UnpackBuffer buffer;
    for (PL_UnpackBuffer* through : {static_cast<PL_UnpackBuffer*>(nullptr), &buffer}) {
        PL_ReplacingWriter writer;
        if (!writer.Begin(scratchTarget())) std::abort();
        PL_MessageList messages;
        if (!PL_LzObject_UnpackInto(data, size, expected, writer, &messages, through) && !messages.HasErrors()) {
            std::abort();
        }
        writer.Abandon();
    }
    return 0;
}
