#include "patch/torrent/torrent_item_name.h"

#include <random>

#include "base/path.h"
#include "platform/file_system.h"

bool PL_TorrentName_HasName(const std::string& url) { return url.find('/') != std::string::npos; }

std::string PL_TorrentName_FromUrl(const std::string& url) {
    if (!PL_TorrentName_HasName(url)) return {};
    const std::size_t start = url.find_last_of("/\\") + 1;
    std::string name = url.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool PL_RandomStart_Runs(int randomStart, std::int64_t seedSeconds) {
    if (randomStart <= 0) return true;
    constexpr std::int64_t kModulus = 2147483647;
    std::int64_t seed = seedSeconds % kModulus;
    if (seed < 0) seed += kModulus;
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seed == 0 ? 1 : seed));
    std::uniform_int_distribution<int> draw(1, randomStart);
    return draw(generator) == 1;
}

int PL_TorrentResume_RemoveAll(const std::string& tempFolder) {
    const std::string suffix = kPL_FastResumeSuffix;
    int removed = 0;
    for (const std::string& name : PL_Dir_RegularFiles(tempFolder)) {
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            PL_File_Remove(PL_Path_Join(tempFolder, name))) {
            ++removed;
        }
    }
    return removed;
}
