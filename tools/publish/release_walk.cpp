#include "publish/release_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "publish/release_name.h"

namespace fs = std::filesystem;

namespace {

struct SWalk {
    fs::path root;  // canonical
    std::vector<PL_ReleaseFile>* files;
    std::vector<std::string>* problems;
};

bool IsInside(const fs::path& path, const fs::path& folder) {
    const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

void Refuse(SWalk& walk, const std::string& name, const std::string& why) {
    walk.problems->push_back(PL_ReleaseName_Printable(name) + ": " + why);
}

void WalkFolder(SWalk& walk, const fs::path& folder, const std::string& prefix);

void AddEntry(SWalk& walk, const fs::directory_entry& entry, const std::string& name) {
    std::error_code error;
    const fs::file_status own = entry.symlink_status(error);
    if (error) {
        Refuse(walk, name, "cannot be examined (" + error.message() + ")");
        return;
    }
    if (fs::is_symlink(own)) {
        const fs::path target = fs::canonical(entry.path(), error);
        if (error) {
            Refuse(walk, name, "is a link that leads nowhere (" + error.message() + ")");
            return;
        }
        if (!IsInside(target, walk.root)) {
            Refuse(walk, name, "is a link that leaves the game folder (to " + target.string() + ")");
            return;
        }
        if (fs::is_directory(target)) {
            Refuse(walk, name,
                   "is a link to a folder, which the patcher never writes through; make it a plain folder "
                   "(cp -rL) or link its files one by one");
            return;
        }
    }
    const fs::file_status status = entry.status(error);
    if (error) {
        Refuse(walk, name, "cannot be examined (" + error.message() + ")");
    } else if (fs::is_directory(status)) {
        WalkFolder(walk, entry.path(), name + "/");
    } else if (fs::is_regular_file(status)) {
        walk.files->push_back({name, entry.path().string()});
    } else {
        Refuse(walk, name, "is neither a file nor a folder");
    }
}

void WalkFolder(SWalk& walk, const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        Refuse(walk, prefix.empty() ? folder.string() : prefix, "cannot be read (" + error.message() + ")");
        return;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        AddEntry(walk, *entries, prefix + entries->path().filename().string());
    }
    if (error) {
        Refuse(walk, prefix.empty() ? folder.string() : prefix, "cannot be read (" + error.message() + ")");
    }
}

}  // namespace

bool PL_Release_Walk(const std::string& gameFolder, std::vector<PL_ReleaseFile>& files,
                     std::vector<std::string>& problems) {
    const std::size_t problemsBefore = problems.size();
    std::error_code error;
    SWalk walk{fs::canonical(gameFolder, error), &files, &problems};
    if (error || !fs::is_directory(walk.root)) {
        problems.push_back(gameFolder + ": not a folder that can be read");
        return false;
    }
    const std::size_t first = files.size();
    WalkFolder(walk, walk.root, "");
    std::sort(files.begin() + static_cast<std::ptrdiff_t>(first), files.end(),
              [](const PL_ReleaseFile& a, const PL_ReleaseFile& b) { return a.name < b.name; });
    std::vector<std::string> names;
    for (std::size_t i = first; i < files.size(); ++i) {
        const std::string problem = PL_ReleaseName_Problem(files[i].name);
        if (!problem.empty()) {
            problems.push_back(PL_ReleaseName_Printable(files[i].name) + ": " + problem);
        }
        names.push_back(files[i].name);
    }
    for (auto& line : PL_ReleaseName_Collisions(names)) {
        problems.push_back(std::move(line));
    }
    return problems.size() == problemsBefore;
}
