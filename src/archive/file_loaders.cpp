#include "archive/file_loaders.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "archive/sfx_zip_reader.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "platform/executable.h"

namespace {
std::mutex g_archiveLock;
std::string g_archivePath;
}  // namespace

void PL_File_SetSfxArchivePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_archiveLock);
    g_archivePath = path;
}

std::string PL_File_SfxArchivePath() {
    {
        std::lock_guard<std::mutex> guard(g_archiveLock);
        if (!g_archivePath.empty()) return g_archivePath;
    }
    return PL_Platform_ExecutablePath();
}

bool PL_File_LoadFromDisk(const std::string& path, std::string& bytes, PL_MessageList* list) {
    std::FILE* file = std::fopen(PL_Path_ToNative(path).c_str(), "rbe");
    std::string contents;
    bool ok = file != nullptr;
    if (ok) {
        // Only regular files: a folder opens too, and then reports a size that is no size at all.
        struct stat st {};
        ok = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
        if (ok) {
            contents.resize(static_cast<size_t>(st.st_size));
            ok = std::fread(contents.data(), 1, contents.size(), file) == contents.size();
        }
        std::fclose(file);
    }
    if (!ok) {
        if (list) list->AddFormat(2, PL_LocaleTable::Get("_WFOPEN_S_ERROR"), path, "rb");
        return false;
    }
    bytes = std::move(contents);
    return true;
}

bool PL_File_LoadFromSfxZip(const std::string& name, std::string& bytes, PL_MessageList* list) {
    const std::string archivePath = PL_File_SfxArchivePath();
    PL_SfxZipReader reader;
    if (!reader.Open(archivePath)) {
        return false;
    }
    const int index = reader.Find(name);
    if (index < 0) {
        if (list) list->AddFormat(2, PL_LocaleTable::Get("LOAD_FILE_FROM_SFX_ZIP_FAILED"), archivePath);
        return false;
    }
    const std::uint32_t size = reader.GetSize(index);
    if (size > kPL_ArchiveMaxEntryBytes) {
        if (list) {
            list->AddFormat(2, "Archive entry larger than %u bytes (name='%s', size=%u, archive='%s')",
                            kPL_ArchiveMaxEntryBytes, name, size, archivePath);
        }
        return false;
    }
    return reader.ExtractToString(index, bytes);
}

bool PL_File_Load(const std::string& name, std::string& bytes, PL_MessageList* list) {
    return PL_File_LoadFromSfxZip(name, bytes, list) || PL_File_LoadFromDisk(name, bytes, list);
}
