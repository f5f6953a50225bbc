// swarmfix-pack: builds, lists and unpacks packs for publishers.
//
//   swarmfix-pack create <pack> <folder> [--type N] [--encrypt-index]
//   swarmfix-pack list <pack>
//   swarmfix-pack extract <pack> <entry> <output file>
//   swarmfix-pack extract-all <pack> <output folder>
//   swarmfix-pack encrypt-index <pack>
// Key options for every command: --pack-key HEX64 (type 3), --index-key HEX32, --entry-key HEX32.
// <pack> is the path without ".qix" / ".qpk".
// --help prints the usage and exits 0.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"

namespace fs = std::filesystem;

namespace {

struct SToolOptions {
    std::vector<std::string> arguments;
    int type = 1;
    bool encryptIndex = false;
    bool help = false;
    std::optional<std::vector<std::uint8_t>> packKey;
    CPackKeys keys = CPackKeys::Defaults();
};

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text, std::size_t bytes) {
    if (text.size() != bytes * 2) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1 ||
            !std::isxdigit(static_cast<unsigned char>(text[2 * i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[2 * i + 1]))) {
            return std::nullopt;
        }
        out[i] = static_cast<std::uint8_t>(value);
    }
    return out;
}

bool ParseOptions(int argc, char** argv, SToolOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            char* end = nullptr;
            long type = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || type < 0 || type > 255) {
                std::fprintf(stderr, "swarmfix-pack: bad type %s\n", argv[i]);
                return false;
            }
            options.type = static_cast<int>(type);
        } else if (arg == "--encrypt-index") {
            options.encryptIndex = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if ((arg == "--pack-key" || arg == "--index-key" || arg == "--entry-key") && hasValue) {
            const auto key = ParseHex(argv[++i], arg == "--pack-key" ? 32 : 16);
            if (!key) {
                std::fprintf(stderr, "swarmfix-pack: %s wants %d hex digits\n", arg.c_str(),
                             arg == "--pack-key" ? 64 : 32);
                return false;
            }
            if (arg == "--pack-key") {
                options.packKey = *key;
            } else {
                std::copy(key->begin(), key->end(),
                          (arg == "--index-key" ? options.keys.indexKey : options.keys.entryKey).begin());
            }
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "swarmfix-pack: unknown option %s\n", arg.c_str());
            return false;
        } else {
            options.arguments.push_back(arg);
        }
    }
    return true;
}

bool OpenPack(CVornPack& pack, const SToolOptions& options, const std::string& name, bool readOnly) {
    const std::vector<std::uint8_t>* key = options.packKey ? &*options.packKey : nullptr;
    if (!pack.Create(nullptr, name, "", readOnly, key)) {
        if (pack.IsHeldElsewhere()) {
            std::fprintf(stderr, "swarmfix-pack: pack %s is being written by another process\n", name.c_str());
        } else {
            std::fprintf(stderr, "swarmfix-pack: cannot open pack %s\n", name.c_str());
        }
        return false;
    }
    // A pack whose index did not load shows no entries: listing, unpacking or enciphering it would report
    // an empty pack (or encipher garbage) as a success.
    if (!pack.IsIndexLoaded()) {
        std::fprintf(stderr, "swarmfix-pack: cannot read the index of pack %s (damaged, or another key)\n",
                     name.c_str());
        return false;
    }
    return true;
}

// Reads to the end of the file; a read error fails instead of leaving the bytes short.
bool ReadWholeFile(const fs::path& path, std::vector<char>& bytes) {
    PL_FileHandle file;
    if (!file.Open(path.string(), PL_OpenMode::ReadExisting)) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        std::size_t done = 0;
        if (!file.Read(buffer, sizeof(buffer), &done)) {
            return false;
        }
        if (done == 0) {
            return true;
        }
        bytes.insert(bytes.end(), buffer, buffer + done);
    }
}

struct SSourceFile {
    fs::path path;
    std::string entry;  // normal form of the path relative to the folder
};

// Why a name under the source folder cannot be packed, or empty when it is a file (or a link to one).
std::string Unpackable(const fs::directory_entry& item) {
    std::error_code error;
    const fs::file_status own = item.symlink_status(error);
    if (error) {
        return "cannot be examined (" + error.message() + ")";
    }
    if (!fs::is_symlink(own)) {
        return fs::is_regular_file(own) || fs::is_directory(own) ? "" : "is not a regular file";
    }
    const fs::file_status target = fs::status(item.path(), error);
    if (error) {
        return error.value() == ELOOP ? "is a symbolic link that loops" : "is a symbolic link to nothing";
    }
    if (fs::is_directory(target)) {
        return "is a symbolic link to a folder, which is not followed";
    }
    return fs::is_regular_file(target) ? "" : "is a symbolic link to something that is not a regular file";
}

// The files under the folder with their entry names. Two files whose names differ only in case (or in
// "\\" against "/") would become one entry, so they are refused, and so is whatever cannot be packed: a
// pack that silently lacks a file the folder shows is not what its publisher asked for.
bool ListSourceFiles(const fs::path& folder, std::vector<SSourceFile>& files) {
    std::vector<fs::path> paths;
    bool ok = true;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string problem = Unpackable(*it);
        if (!problem.empty()) {
            std::fprintf(stderr, "swarmfix-pack: %s %s\n", it->path().c_str(), problem.c_str());
            ok = false;
        } else if (!it->is_directory(error)) {
            paths.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "swarmfix-pack: cannot list %s (%s)\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::sort(paths.begin(), paths.end());
    std::map<std::string, fs::path> byEntry;
    for (const fs::path& path : paths) {
        const std::string entry = PackName_Normalize(path.lexically_relative(folder).generic_string());
        auto [known, added] = byEntry.emplace(entry, path);
        if (!added) {
            std::fprintf(stderr, "swarmfix-pack: %s and %s would be the same entry %s\n", known->second.c_str(),
                         path.c_str(), entry.c_str());
            ok = false;
        }
        files.push_back(SSourceFile{path, entry});
    }
    return ok;
}

int Create(const SToolOptions& options) {
    const std::string& name = options.arguments[1];
    const fs::path folder = options.arguments[2];
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "swarmfix-pack: %s is not a folder\n", folder.c_str());
        return 1;
    }
    std::vector<SSourceFile> files;
    if (!ListSourceFiles(folder, files)) {
        return 1;
    }
    const fs::path parent = fs::path(name).parent_path();
    std::error_code error;
    if (!parent.empty()) {
        fs::create_directories(parent, error);
    }
    CVornPack pack(options.keys);
    if (!OpenPack(pack, options, name, false)) {
        return 1;
    }
    int failures = 0;
    for (const SSourceFile& file : files) {
        // Stored under the normal form, so that type-3 entries are keyed by the name every reader hands over.
        std::vector<char> bytes;
        if (!ReadWholeFile(file.path, bytes)) {
            std::fprintf(stderr, "swarmfix-pack: cannot read %s\n", file.path.c_str());
            ++failures;
        } else if (!pack.Put(file.entry, bytes.data(), bytes.size(), static_cast<std::uint8_t>(options.type))) {
            std::fprintf(stderr, "swarmfix-pack: cannot add %s\n", file.entry.c_str());
            ++failures;
        }
    }
    if (failures > 0) {
        // Entries that were not rewritten may only have failed now: sweeping them would empty the pack.
        std::fprintf(stderr, "swarmfix-pack: %d of %zu files failed; %s keeps its other entries\n", failures,
                     files.size(), name.c_str());
        return 1;
    }
    // Entries of an earlier build whose files are gone leave the pack.
    pack.DeleteUnreferencedData();
    if (options.encryptIndex && !pack.EncryptIndex()) {
        std::fprintf(stderr, "swarmfix-pack: cannot encipher the index of %s\n", name.c_str());
        return 1;
    }
    std::printf("%zu files packed into %s\n", files.size(), name.c_str());
    return 0;
}

int List(const SToolOptions& options) {
    CVornPack pack(options.keys);
    if (!OpenPack(pack, options, options.arguments[1], true)) {
        return 1;
    }
    for (const CPackEntry& entry : pack.Entries()) {
        if (entry.IsUsed()) {
            std::printf("%u\t%u\t%u\t%s\n", entry.type, entry.storedSize, entry.capacity, entry.name);
        }
    }
    return 0;
}

// Whole or not at all: the file appears under its name only once all of it reached the disk, so a full
// disk leaves no empty or cut file behind and fails naming it.
bool WriteEntry(CVornPack& pack, const CPackEntry& entry, const fs::path& output) {
    CMappedFile file;
    const std::uint8_t* data = nullptr;
    if (!pack.Get2(file, entry.name, entry, &data)) {
        std::fprintf(stderr, "swarmfix-pack: cannot read %s\n", entry.name);
        return false;
    }
    PL_ReplacingWriter writer;
    if (!writer.Begin(output.string()) || !writer.Write(data, file.Size()) || !writer.Commit()) {
        std::fprintf(stderr, "swarmfix-pack: cannot write %s (%s)\n", output.c_str(),
                     std::strerror(writer.LastError()));
        return false;
    }
    return true;
}

// Makes the folders of an entry's output below the output folder, refusing any name on the way (the file's
// own included) that is a symbolic link: writing through one would put the file wherever it points.
bool MakeOutputFolders(const fs::path& folder, const std::string& entryName, fs::path& output) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= entryName.size();) {
        const std::size_t end = std::min(entryName.find('/', start), entryName.size());
        if (end > start) {
            parts.push_back(entryName.substr(start, end - start));
        }
        start = end + 1;
    }
    output = folder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        output /= parts[i];
        PL_FileStatus status;
        const bool exists = PL_FileSystem_StatusNoFollow(output.string(), &status);
        if (exists && status.isLink) {
            std::fprintf(stderr, "swarmfix-pack: refusing entry %s: %s is a symbolic link\n", entryName.c_str(),
                         output.c_str());
            return false;
        }
        const bool last = i + 1 == parts.size();
        if (!last && !exists && !PL_Dir_Create(output.string())) {
            std::fprintf(stderr, "swarmfix-pack: cannot make the folder %s\n", output.c_str());
            return false;
        }
    }
    return !parts.empty();
}

int Extract(const SToolOptions& options) {
    CVornPack pack(options.keys);
    if (!OpenPack(pack, options, options.arguments[1], true)) {
        return 1;
    }
    const CPackEntry* entry = pack.Find(options.arguments[2]);
    if (entry == nullptr) {
        std::fprintf(stderr, "swarmfix-pack: no entry %s\n", options.arguments[2].c_str());
        return 1;
    }
    // Type 3 is keyed by the name as written into the pack, which is its normal form.
    return WriteEntry(pack, *entry, options.arguments[3]) ? 0 : 1;
}

int ExtractAll(const SToolOptions& options) {
    CVornPack pack(options.keys);
    if (!OpenPack(pack, options, options.arguments[1], true)) {
        return 1;
    }
    const fs::path folder = options.arguments[2];
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "swarmfix-pack: cannot make the folder %s\n", folder.c_str());
        return 1;
    }
    int failures = 0;
    for (const CPackEntry& entry : pack.Entries()) {
        if (!entry.IsUsed()) {
            continue;
        }
        // Entry names come from the pack: one that is absolute or climbs with ".." would write outside.
        if (!PL_Path_IsContainedRelative(entry.name)) {
            std::fprintf(stderr, "swarmfix-pack: refusing entry name %s\n", entry.name);
            ++failures;
            continue;
        }
        fs::path output;
        if (!MakeOutputFolders(folder, PackName_Normalize(entry.name), output) || !WriteEntry(pack, entry, output)) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

int EncryptIndex(const SToolOptions& options) {
    CVornPack pack(options.keys);
    if (!OpenPack(pack, options, options.arguments[1], false)) {
        return 1;
    }
    return pack.EncryptIndex() ? 0 : 1;
}

// On standard output with exit status 0 when asked for, else on standard error with 2.
int Usage(bool asked = false) {
    std::fputs("usage: swarmfix-pack create <pack> <folder> [--type N] [--encrypt-index]\n"
               "       swarmfix-pack list <pack>\n"
               "       swarmfix-pack extract <pack> <entry> <output file>\n"
               "       swarmfix-pack extract-all <pack> <output folder>\n"
               "       swarmfix-pack encrypt-index <pack>\n"
               "keys:  --pack-key HEX64 (type 3)  --index-key HEX32  --entry-key HEX32\n"
               "       --help  this text\n",
               asked ? stdout : stderr);
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    SToolOptions options;
    if (!ParseOptions(argc, argv, options)) {
        return Usage();
    }
    if (options.help) {
        return Usage(true);
    }
    if (options.arguments.empty()) {
        return Usage();
    }
    const std::string& command = options.arguments[0];
    const std::size_t count = options.arguments.size();
    if (command == "create" && count == 3) {
        return Create(options);
    }
    if (command == "list" && count == 2) {
        return List(options);
    }
    if (command == "extract" && count == 4) {
        return Extract(options);
    }
    if (command == "extract-all" && count == 3) {
        return ExtractAll(options);
    }
    if (command == "encrypt-index" && count == 2) {
        return EncryptIndex(options);
    }
    return Usage();
}
