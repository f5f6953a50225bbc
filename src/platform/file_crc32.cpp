#include <algorithm>

#include "base/crc32.h"
#include "platform/file_crc32.h"
#include "platform/mapped_file.h"

bool PL_File_Crc32(const std::string& path, std::uint32_t& crc) {
    auto file = std::make_shared<PL_DiskFile>();
    if (!file->Open(path, 1)) {
        return false;
    }
    const std::uint64_t size = file->GetSize64();
    if (size == 0) {
        PL_MappedFile probe;
        return probe.Map(file, 0, 0);  // logs the mapping error and fails, as an empty file must
    }
    // Windows of 256 MiB keep the address space small for files of any size; each is a single pass.
    constexpr std::uint64_t kWindow = 256u << 20;
    std::uint32_t value = 0;
    for (std::uint64_t offset = 0; offset < size; offset += kWindow) {
        const auto length = static_cast<std::uint32_t>(std::min(kWindow, size - offset));
        PL_MappedFile view;
        if (!view.Map(file, offset, length, PL_MappedFile::Access::Sequential)) {
            return false;
        }
        value = PL_Crc32_Update(value, view.Data(), length);
    }
    crc = value;
    return true;
}
