#include "publish/whole_file.h"

#include "platform/file_handle.h"

bool PL_WholeFile_Read(const std::string& path, std::string& text) {
    PL_FileHandle file;
    std::uint64_t size = 0;
    if (!file.Open(path, PL_OpenMode::ReadExisting) || !file.Size(&size) || size > (1u << 30)) {
        return false;
    }
    text.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    return file.Read(text.data(), text.size(), &done) && done == text.size();
}
