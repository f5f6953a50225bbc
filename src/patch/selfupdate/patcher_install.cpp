#include "patch/selfupdate/patcher_install.h"

#include <thread>
#include <vector>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "net/object_download.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/lz_object.h"
#include "platform/file_crc32.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace {

constexpr int kAttempts = 3;
constexpr auto kRetryWait = std::chrono::milliseconds(200);
constexpr unsigned kExecutableMode = 0755;

bool endsWithLz(const std::string& text) {
    if (text.size() < 3) return false;
    const std::string tail = text.substr(text.size() - 3);
    return tail[0] == '.' && (tail[1] == 'l' || tail[1] == 'L') && (tail[2] == 'z' || tail[2] == 'Z');
}

enum class Written { Ready, BadObject, Failed };

// The object as it is: checked against the CRC, then copied into the writer's temporary file.
Written writeRaw(const std::string& partial, std::uint32_t crc, const std::string& name, PL_ReplacingWriter& writer,
                 PL_MessageList* list) {
    std::uint32_t got = 0;
    if (!PL_File_Crc32(partial, got) || got != crc) {
        if (list) list->AddKeyFormat(kPL_MessageError, "OBJECT_CRC_MISMATCH", name, got, crc);
        return Written::BadObject;
    }
    PL_FileHandle in;
    if (!in.Open(partial, PL_OpenMode::ReadExisting)) return Written::BadObject;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::size_t done = 0;
        if (!in.Read(buffer.data(), buffer.size(), &done)) return Written::BadObject;
        if (done == 0) return Written::Ready;
        if (!writer.Write(buffer.data(), done)) {
            if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", writer.LastError());
            return Written::Failed;
        }
    }
}

// The ".lz" object unpacked into the writer and checked against the size it announces and the CRC.
Written writeUnpacked(const std::string& partial, std::uint32_t crc, const std::string& name,
                      PL_ReplacingWriter& writer, PL_MessageList* list) {
    PL_FileHandle in;
    std::uint8_t header[kPL_LzHeaderSize];
    std::size_t done = 0;
    std::uint32_t size = 0;
    if (!in.Open(partial, PL_OpenMode::ReadExisting) || !in.Read(header, sizeof header, &done) ||
        !PL_LzObject_ReadSize(header, done, &size) || size > kPL_PatcherMaxBytes) {
        if (list) list->AddLine(PL_LocaleTable::Get("ERROR_LZO_DECOMPRESS"), kPL_MessageError);
        return Written::BadObject;
    }
    PL_CrcEntry expected;
    expected.name = name;
    expected.crc = crc;
    expected.size = size;
    return PL_LzObject_UnpackFileInto(partial, expected, writer, list) ? Written::Ready : Written::BadObject;
}

void makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        PL_Dir_Create(folder.substr(0, slash));
    }
    PL_Dir_Create(folder);
}

}  // namespace

PL_PatcherInstall PL_SelfUpdate_InstallPatcher(PL_PatcherContext& context, const std::string& url,
                                               const std::string& target, std::uint32_t crc,
                                               const std::function<bool(const std::string& file)>& accept,
                                               PL_MessageList* list) {
    PL_CrcPatcher patcher(&context);
    const std::string name(PL_Path_FileName(target));
    // Named by the CRC and the URL: a partial object of another patcher is never continued.
    PL_CrcEntry key;
    key.name = url;
    key.crc = crc;
    const std::string partial = patcher.PartialPath(key);
    makeFolders(PL_FileSystem_FolderOf(partial));
    const bool unpack = endsWithLz(url) && !endsWithLz(target);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kRetryWait);
        if (!context.KeepRunning()) return PL_PatcherInstall::Failed;
        const int result = patcher.DownloadObject(url, partial, list);
        if (result == PL_kDownloadBadScheme) return PL_PatcherInstall::Failed;
        if (result != PL_kDownloadComplete) continue;
        PL_ReplacingWriter writer;
        if (!writer.Begin(target)) {
            PL_MessageLines_CannotCreate(list, target, writer.LastError());
            return PL_PatcherInstall::Failed;
        }
        const Written written = unpack ? writeUnpacked(partial, crc, name, writer, list)
                                       : writeRaw(partial, crc, name, writer, list);
        if (written == Written::BadObject) {
            PL_File_Remove(partial);
            continue;
        }
        if (written == Written::Failed) return PL_PatcherInstall::Failed;
        writer.File().SetPermissions(kExecutableMode);
        if (!accept(writer.TemporaryPath())) {
            writer.Abandon();
            PL_File_Remove(partial);
            return PL_PatcherInstall::Refused;
        }
        if (!writer.Commit(PL_Durability::SyncNow)) {
            if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", writer.LastError());
            return PL_PatcherInstall::Failed;
        }
        PL_File_Remove(partial);
        return PL_PatcherInstall::Installed;
    }
    return PL_PatcherInstall::Failed;
}
