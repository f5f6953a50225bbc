/*
 * Indexes the files of earlier releases by name and finds an object that can stand in for a file
 * about to be published. AddRelease and AddReleasesIn fill the index, so they must run before Find
 * or FindLookalike can return anything. PL_Object_Reuse then puts the object found under its new
 * name, by hard link or by copy.
 */
#include "publish/object_reuse.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/byte_order.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "publish/lz_object_writer.h"
#include "publish/whole_file.h"

namespace fs = std::filesystem;

namespace {

// An object whose header announces another size is not the one the list meant; a raw object must have
// the file's size itself.
bool HeaderAnnounces(const std::string& object, const PL_ListedFile& file) {
    if (PL_LzObject_TravelsRaw(file.name)) {
        PL_FileStatus status;
        return PL_FileSystem_Status(object, &status) && status.isRegular && status.size == file.size;
    }
    const std::uint32_t size = file.size;
    PL_FileHandle handle;
    // The first four bytes hold the size with the low byte first, so 1000 must read E8 03 00 00. A
    // missing object or one shorter than four bytes counts as no match.
    std::uint8_t header[4];
    std::size_t done = 0;
    return handle.Open(object, PL_OpenMode::ReadExisting) && handle.Read(header, sizeof header, &done) &&
           done == sizeof header && PL_Bytes_ReadLe32(header) == size;
}

}  // namespace

bool PL_ObjectReuse::AddRelease(const std::string& folder) {
    std::string text;
    if (!PL_WholeFile_Read(folder + "/crclist", text)) {
        return false;
    }
    for (auto& listed : PL_CrcList_ReadPublished(text)) {
        std::string object = folder + "/" + listed.name + ".lz";
        // The name is copied before listed is moved into the value, so the key cannot end up taken
        // from an emptied string.
        std::string name = listed.name;
        m_objects.emplace(std::move(name), std::make_pair(std::move(listed), std::move(object)));
    }
    return true;
}

void PL_ObjectReuse::AddReleasesIn(const std::string& outFolder) {
    std::error_code error;
    // An out folder that cannot be opened adds nothing. A successful increment clears the error,
    // so an entry whose type cannot be read is skipped and the walk goes on.
    for (fs::directory_iterator it(outFolder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->is_directory(error)) {
            AddRelease(it->path().string());
        }
    }
}

std::string PL_ObjectReuse::Find(const PL_ListedFile& file) const {
    const auto [first, last] = m_objects.equal_range(file.name);
    for (auto it = first; it != last; ++it) {
        const PL_ListedFile& earlier = it->second.first;
        // A match whose object is missing or announces another size does not end the search;
        // another release may still hold a usable one.
        if (earlier.size == file.size && earlier.lastWriteTime == file.lastWriteTime && earlier.crc == file.crc &&
            HeaderAnnounces(it->second.second, file)) {
            return it->second.second;
        }
    }
    return {};
}

std::string PL_ObjectReuse::FindLookalike(const PL_ListedFile& file) const {
    const auto [first, last] = m_objects.equal_range(file.name);
    for (auto it = first; it != last; ++it) {
        const PL_ListedFile& earlier = it->second.first;
        if (earlier.size == file.size && earlier.lastWriteTime == file.lastWriteTime && earlier.crc != file.crc) {
            const std::string& object = it->second.second;  // <folder>/<name>.lz
            // The 4 counts the "/" before the name and the ".lz" after it: "out/1.0/data/a.txt.lz"
            // has 21 characters, less 10 for "data/a.txt" and 4 gives the 7 of "out/1.0".
            return object.substr(0, object.size() - file.name.size() - 4);
        }
    }
    return {};
}

bool PL_Object_Reuse(const std::string& source, const std::string& target, std::string* error) {
    std::error_code code;
    // A target that does not exist yet makes this false with an error set, which simply leads on
    // to the link.
    if (fs::equivalent(source, target, code)) {
        return true;
    }
    // A link made under a temporary name and renamed over the target: the target is never missing or partial.
    const std::string linkName = target + ".swarmfix-link";
    // A link left by an interrupted run would make create_hard_link fail, since it does not
    // replace an existing name.
    PL_File_Remove(linkName);
    fs::create_hard_link(source, linkName, code);
    if (!code) {
        // The linked contents are on disk already; the rename reaches it with the batch's last sync.
        if (PL_File_Rename(linkName, target)) {
            return true;
        }
        PL_File_Remove(linkName);
    }
    // A failed link or rename is not reported, because the copy is still to be tried; only the
    // copy's error reaches the caller.
    int copyError = 0;
    if (PL_File_CopyReplacing(source, target, &copyError)) {
        return true;
    }
    if (error) {
        *error = target + ": cannot take over " + source + " (" + std::strerror(copyError) + ")";
    }
    return false;
}
