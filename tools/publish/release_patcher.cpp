#include "publish/release_patcher.h"

#include <cstring>
#include <ctime>

#include "base/crc32.h"
#include "base/path.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "publish/lz_object_writer.h"
#include "publish/object_batch.h"
#include "publish/release_name.h"
#include "publish/whole_file.h"

namespace {

constexpr const char* kPatcherFolder = "patcher";
constexpr const char* kSignatureEnding = ".minisig";

std::string trustedComment(const PL_ReleasePatcher& patcher) {
    return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) + "\tfile:" + patcher.name +
           "\thashed";
}

}  // namespace

bool PL_ReleasePatcher_Prepare(const std::string& file, PL_ReleasePatcher& patcher,
                               std::vector<std::string>& problems) {
    patcher.file = file;
    patcher.name = std::string(PL_Path_FileName(file));
    const std::string problem = PL_ReleaseName_Problem(patcher.name);
    if (patcher.name.empty() || !problem.empty()) {
        problems.push_back("patcher " + PL_ReleaseName_Printable(file) + ": its file name " + problem);
        return false;
    }
    if (!PL_WholeFile_Read(file, patcher.bytes) || patcher.bytes.empty()) {
        problems.push_back("patcher " + file + ": cannot be read (or is empty)");
        return false;
    }
    patcher.crc = PL_Crc32(patcher.bytes.data(), patcher.bytes.size());
    patcher.objectName =
        std::string(kPatcherFolder) + "/" + patcher.name + (PL_LzObject_TravelsRaw(patcher.name) ? "" : ".lz");
    return true;
}

std::vector<std::string> PL_ReleasePatcher_Collisions(const PL_ReleasePatcher& patcher,
                                                      const std::vector<std::string>& gameNames) {
    std::vector<std::string> lines;
    const std::string object = PL_ReleaseName_Fold(patcher.objectName);
    const std::string signature = PL_ReleaseName_Fold(patcher.objectName + kSignatureEnding);
    for (const std::string& name : gameNames) {
        const std::string gameObject = PL_ReleaseName_Fold(PL_LzObject_TravelsRaw(name) ? name : name + ".lz");
        if (gameObject == object || gameObject == signature) {
            lines.push_back(PL_ReleaseName_Printable(name) +
                            ": its object would be written where the new patcher's goes (" + patcher.objectName + ")");
        }
    }
    return lines;
}

bool PL_ReleasePatcher_Write(const PL_ReleasePatcher& patcher, const std::string& releaseFolder,
                             const PL_MinisignSecretKey* key, std::vector<std::string>& problems) {
    const std::string folder = releaseFolder + "/" + kPatcherFolder;
    if (!PL_Dir_Create(folder)) {
        problems.push_back(folder + ": cannot be created");
        return false;
    }
    const std::string object = releaseFolder + "/" + patcher.objectName;
    const auto* data = reinterpret_cast<const std::uint8_t*>(patcher.bytes.data());
    std::uint64_t written = 0;
    std::string error;
    const bool raw = PL_LzObject_TravelsRaw(patcher.name);
    // A batch of its own: the object is on disk, under its name, when Finish returns.
    PL_ObjectBatch batch(folder);
    if (!(raw ? PL_RawObject_Write(object, data, patcher.bytes.size(), batch, &written, &error)
              : PL_LzObject_Write(object, data, patcher.bytes.size(), batch, &written, &error)) ||
        !batch.Finish(&error)) {
        problems.push_back(error);
        return false;
    }
    const std::string signaturePath = object + kSignatureEnding;
    if (!key) {
        if (PL_FileSystem_Exists(signaturePath)) PL_File_Remove(signaturePath);
        return true;
    }
    const PL_MinisignSignature signature = PL_Minisign_Sign(*key, data, patcher.bytes.size(), trustedComment(patcher));
    const std::string text = PL_Minisign_SignatureFile(
        signature, "signature from swarmfix-publish, key " + PL_Minisign_KeyIdText(key->keyId));
    int failure = 0;
    if (!PL_File_ReplaceContents(signaturePath, text.data(), text.size(), &failure)) {
        problems.push_back(signaturePath + ": cannot be written (" + std::strerror(failure) + ")");
        return false;
    }
    return true;
}
