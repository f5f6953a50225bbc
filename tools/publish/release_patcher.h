#pragma once
// A new patcher offered with a release, so that players' patchers replace themselves with it. The file
// (the program with its deployment appended) is packed like a game file into
// <out>/<version>/patcher/<name>.lz, and with a signing key its minisign signature goes beside it
// (<object>.minisig): the patcher verifies the unpacked bytes with the key its deployment carries. The
// configuration document then names the object, the file's CRC-32 and where it goes.

#include <cstdint>
#include <string>
#include <vector>

#include "patch/selfupdate/minisign.h"

struct PL_ReleasePatcher {
    std::string file;        // as given
    std::string name;        // its file name: the object's name, and the default cur_patcher_path
    std::string bytes;       // the whole file
    std::uint32_t crc = 0;   // of the bytes
    std::string objectName;  // relative to the release folder
};

// Reads the file and checks its name before anything is written; false with one line in problems.
bool PL_ReleasePatcher_Prepare(const std::string& file, PL_ReleasePatcher& patcher, std::vector<std::string>& problems);

// Lines for game files whose objects would land where the patcher's object or signature goes.
std::vector<std::string> PL_ReleasePatcher_Collisions(const PL_ReleasePatcher& patcher,
                                                      const std::vector<std::string>& gameNames);

// Writes the object into releaseFolder and, with a key, its signature beside it (without one, a
// signature an earlier publish left there goes). False with one line in problems.
bool PL_ReleasePatcher_Write(const PL_ReleasePatcher& patcher, const std::string& releaseFolder,
                             const PL_MinisignSecretKey* key, std::vector<std::string>& problems);
