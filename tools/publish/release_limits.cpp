#include "publish/release_limits.h"

#include <climits>

#include "platform/file_system.h"
#include "publish/release_name.h"

namespace {

// ".lz" and the replacing writer's ".swarmfix-XXXXXX".
constexpr std::size_t kObjectSuffix = 3 + 16;
constexpr std::size_t kSeedSuffix = 16;
constexpr const char* kSeedFolder = "/seed/game/";

}  // namespace

bool PL_Release_CheckNameLengths(const std::vector<std::string>& names, const std::string& releaseFolder, bool torrent,
                                 std::vector<std::string>& problems) {
    const std::size_t nameMax = PL_FileSystem_NameMax(releaseFolder);
    const std::size_t before = problems.size();
    for (const auto& name : names) {
        const std::size_t lastStart = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
        std::string why;
        for (std::size_t start = 0; start < lastStart && why.empty();) {
            const std::size_t end = name.find('/', start);
            if (end - start > nameMax) {
                why = "its folder \"" + PL_ReleaseName_Printable(name.substr(start, end - start)) + "\" is " +
                      std::to_string(end - start) + " bytes long";
            }
            start = end + 1;
        }
        const std::size_t last = name.size() - lastStart;
        if (why.empty() && last + kObjectSuffix > nameMax) {
            why = "its last part is " + std::to_string(last) + " bytes long and its object needs " +
                  std::to_string(kObjectSuffix) + " more (\".lz\" and a temporary suffix)";
        }
        const std::size_t path = releaseFolder.size() + 1 + name.size() + kObjectSuffix;
        const std::size_t seedPath =
            releaseFolder.size() + std::char_traits<char>::length(kSeedFolder) + name.size() + kSeedSuffix;
        if (why.empty() && std::max(path, torrent ? seedPath : 0) >= PATH_MAX) {
            why =
                "the path of its object below " + releaseFolder + " would pass " + std::to_string(PATH_MAX) + " bytes";
        }
        if (!why.empty()) {
            problems.push_back(PL_ReleaseName_Printable(name) + ": too long for the file system of the out folder (" +
                               std::to_string(nameMax) + " bytes per name): " + why + "; shorten it");
        }
    }
    return problems.size() == before;
}
