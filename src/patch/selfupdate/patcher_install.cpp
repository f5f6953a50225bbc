#include "patch/selfupdate/patcher_install.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "base/path.h"
#include "net/object_download.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/disk_refusal.h"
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

// Failed: the disk took the bytes no more (its system error in writeError); the object is kept.
enum class Written { Ready, BadObject, Failed };

// The CRC patcher's download, remembering the size the server announced for the object.
class PatcherDownload : public PL_CrcPatcher {
public:
    using PL_CrcPatcher::PL_CrcPatcher;
    void OnProgress(std::uint64_t current, std::uint64_t total) override {
        m_objectBytes = total;
        PL_CrcPatcher::OnProgress(current, total);
    }
    std::uint64_t ObjectBytes() const { return m_objectBytes; }

private:
    std::uint64_t m_objectBytes = 0;
};

// The size the ".lz" object in partial announces for its file; false while it does not hold the header.
bool announcedSize(const std::string& partial, std::uint32_t* size) {
    PL_FileHandle in;
    std::uint8_t header[kPL_LzHeaderSize];
    std::size_t done = 0;
    return in.Open(partial, PL_OpenMode::ReadExisting) && in.Read(header, sizeof header, &done) &&
           PL_LzObject_ReadSize(header, done, size);
}

// The object as it is: checked against the CRC, then copied into the writer's temporary file.
Written writeRaw(const std::string& partial, std::uint32_t crc, const std::string& name, PL_ReplacingWriter& writer,
                 PL_MessageList* list, int* writeError) {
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
            *writeError = writer.LastError();
            if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", *writeError);
            return Written::Failed;
        }
    }
}

// The ".lz" object unpacked into the writer and checked against the size it announces and the CRC.
Written writeUnpacked(const std::string& partial, std::uint32_t crc, const std::string& name,
                      PL_ReplacingWriter& writer, PL_MessageList* list, int* writeError) {
    std::uint32_t size = 0;
    if (!announcedSize(partial, &size) || size > kPL_PatcherMaxBytes) {
        if (list) list->AddLine(PL_LocaleTable::Get("ERROR_LZO_DECOMPRESS"), kPL_MessageError);
        return Written::BadObject;
    }
    PL_CrcEntry expected;
    expected.name = name;
    expected.crc = crc;
    expected.size = size;
    if (PL_LzObject_UnpackFileInto(partial, expected, writer, list, nullptr, {}, writeError)) return Written::Ready;
    return *writeError != 0 ? Written::Failed : Written::BadObject;
}

// What the new patcher's folder must still take: the rest of the object and the patcher unpacked from it
// (taken to be the object's size while the object does not say).
std::uint64_t spaceNeeded(const std::string& partial, bool unpack, std::uint64_t objectBytes) {
    PL_FileStatus status;
    const std::uint64_t held = PL_FileSystem_Status(partial, &status) ? status.size : 0;
    std::uint32_t size = 0;
    const std::uint64_t file = unpack && announcedSize(partial, &size) ? size : std::max(objectBytes, held);
    return (objectBytes > held ? objectBytes - held : 0) + file;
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
    PatcherDownload patcher(&context);
    const std::string name(PL_Path_FileName(target));
    // Named by the CRC and the URL: a partial object of another patcher is never continued.
    PL_CrcEntry key;
    key.name = url;
    key.crc = crc;
    const std::string partial = patcher.PartialPath(key);
    makeFolders(PL_FileSystem_FolderOf(partial));
    const bool unpack = endsWithLz(url) && !endsWithLz(target);
    // A disk that refuses a write refuses the next attempt's too: the install ends at the first, the
    // object kept for a run with room, and a refusal line says what to free, and where.
    const std::string folder = PL_FileSystem_FolderOf(target);
    const auto refused = [&](int error) {
        const std::uint64_t need = spaceNeeded(partial, unpack, patcher.ObjectBytes());
        // A write refused before the server's size was seen still asks for some room, never for none.
        PL_CrcInstall_AddRefusalLine(list, error, folder.empty() ? "." : folder, need,
                                     std::max<std::uint64_t>(need, 1));
        return PL_PatcherInstall::Failed;
    };
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kRetryWait);
        if (!context.KeepRunning()) return PL_PatcherInstall::Failed;
        // Each attempt counts from none: a copy fetched afresh is not counted on top of the bad one.
        patcher.FileDoneBytes() = 0;
        patcher.OverallDoneBytes() = 0;
        int writeError = 0;
        const int result = patcher.DownloadObject(url, partial, list, PL_kNoObjectLimit, &writeError);
        if (result == PL_kDownloadBadScheme) return PL_PatcherInstall::Failed;
        if (writeError != 0) return refused(writeError);
        if (result != PL_kDownloadComplete) continue;
        PL_ReplacingWriter writer;
        if (!writer.Begin(target)) {
            PL_MessageLines_CannotCreate(list, target, writer.LastError());
            return refused(writer.LastError());
        }
        const Written written = unpack ? writeUnpacked(partial, crc, name, writer, list, &writeError)
                                       : writeRaw(partial, crc, name, writer, list, &writeError);
        if (written == Written::BadObject) {
            PL_File_Remove(partial);
            continue;
        }
        if (written == Written::Failed) {
            writer.Abandon();
            return refused(writeError);
        }
        writer.File().SetPermissions(kExecutableMode);
        if (!accept(writer.TemporaryPath())) {
            writer.Abandon();
            PL_File_Remove(partial);
            return PL_PatcherInstall::Refused;
        }
        if (!writer.Commit(PL_Durability::SyncNow)) {
            if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", writer.LastError());
            writer.Abandon();
            return refused(writer.LastError());
        }
        PL_File_Remove(partial);
        return PL_PatcherInstall::Installed;
    }
    return PL_PatcherInstall::Failed;
}
