/*
 * Gets a deployment file's whole contents from disk or from the archive appended to an executable.
 * The archive loader asks PL_File_SfxArchivePath which file to open and uses a fresh
 * PL_SfxZipReader for each call, so the only state shared between calls is the path override,
 * guarded by a mutex.
 */
#include "archive/file_loaders.h"

#include <cstdint>
#include <mutex>

#include "archive/sfx_zip_reader.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "platform/executable.h"
#include "platform/file_handle.h"

namespace {
std::mutex g_archiveLock;
std::string g_archivePath;
}  // namespace

void PL_File_SetSfxArchivePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_archiveLock);
    g_archivePath = path;
}

// The lock is held just long enough to copy the override; an empty one means the running
// executable.
std::string PL_File_SfxArchivePath() {
    {
        std::lock_guard<std::mutex> guard(g_archiveLock);
        if (!g_archivePath.empty()) return g_archivePath;
    }
    return PL_Platform_ExecutablePath();
}

bool PL_File_LoadFromDisk(const std::string& path, std::string& bytes, PL_MessageList* list) {
    // Only regular files open: a folder would report a size that is no size at all.
    PL_FileHandle file;
    std::uint64_t size = 0;
    std::string contents;
    bool ok = file.Open(PL_Path_ToNative(path), PL_OpenMode::ReadExisting) && file.Size(&size);
    if (ok) {
        contents.resize(static_cast<size_t>(size));
        size_t got = 0;
        // A short read, as when the file shrinks after its size was taken, counts as a failure.
        // The contents stay in a local string until then, so bytes is untouched on failure.
        ok = file.Read(contents.data(), contents.size(), &got) && got == contents.size();
    }
    if (!ok) {
        if (list) list->AddKeyFormat(kPL_MessageError, "_WFOPEN_S_ERROR", path, "rb");
        return false;
    }
    bytes = std::move(contents);
    return true;
}

bool PL_File_LoadFromSfxZip(const std::string& name, std::string& bytes, PL_MessageList* list) {
    const std::string archivePath = PL_File_SfxArchivePath();
    PL_SfxZipReader reader;
    // A file without a readable archive fails without a message, which lets PL_File_Load go on to
    // the disk quietly.
    if (!reader.Open(archivePath)) {
        return false;
    }
    const int index = reader.Find(name);
    if (index < 0) {
        if (list) list->AddKeyFormat(kPL_MessageError, "LOAD_FILE_FROM_SFX_ZIP_FAILED", archivePath);
        return false;
    }
    const std::uint32_t size = reader.GetSize(index);
    // ExtractToString applies the same limit but has no list to report to, so the message is made
    // here.
    if (size > kPL_ArchiveMaxEntryBytes) {
        if (list) {
            list->AddFormat(kPL_MessageError, "Archive entry larger than %u bytes (name='%s', size=%u, archive='%s')",
                            kPL_ArchiveMaxEntryBytes, name, size, archivePath);
        }
        return false;
    }
    return reader.ExtractToString(index, bytes);
}

bool PL_File_Load(const std::string& name, std::string& bytes, PL_MessageList* list) {
    return PL_File_LoadFromSfxZip(name, bytes, list) || PL_File_LoadFromDisk(name, bytes, list);
}
