#include "publish/document_deletions.h"

#include <tinyxml2.h>

#include <algorithm>
#include <set>

#include "publish/release_name.h"

namespace {

// A path with "/" separators and without empty or "." parts, as the patcher's deletion reads it.
std::string Normalized(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            out += (out.empty() ? "" : "/") + part;
        }
        start = end + 1;
    }
    return out;
}

std::string InSaveFolder(const std::string& saveDir, const std::string& name) {
    const std::string folder = Normalized(saveDir);
    return folder.empty() ? name : folder + "/" + name;
}

std::vector<std::string> FoldersOf(const std::string& name) {
    std::vector<std::string> folders;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        folders.push_back(name.substr(0, slash));
    }
    return folders;
}

}  // namespace

void PL_DocumentDeletions_Update(tinyxml2::XMLElement* root, const std::vector<std::string>& listed,
                                 const std::vector<std::string>& removed, std::vector<std::string>& notes) {
    const char* saveDirValue = root->Attribute("save_dir");
    const std::string saveDir = saveDirValue != nullptr ? saveDirValue : "./";
    std::set<std::string> listedPaths;
    for (const auto& name : listed) {
        listedPaths.insert(InSaveFolder(saveDir, name));
    }
    std::set<std::string> named;
    std::vector<tinyxml2::XMLElement*> stale;
    for (auto* entry = root->FirstChildElement("delete_info"); entry != nullptr;
         entry = entry->NextSiblingElement("delete_info")) {
        const char* path = entry->Attribute("path");
        if (path == nullptr) {
            continue;
        }
        if (listedPaths.count(Normalized(path)) > 0) {
            stale.push_back(entry);
        } else {
            named.insert(Normalized(path));
        }
    }
    for (auto* entry : stale) {
        notes.push_back(std::string("removed <delete_info path=\"") + entry->Attribute("path") +
                        "\">: the release lists that file, which would be deleted and downloaded again at every start");
        root->DeleteChild(entry);
    }
    std::size_t added = 0;
    for (const auto& name : removed) {
        const std::string path = InSaveFolder(saveDir, name);
        if (listedPaths.count(path) > 0 || !named.insert(path).second) {
            continue;
        }
        auto* entry = root->GetDocument()->NewElement("delete_info");
        entry->SetAttribute("path", path.c_str());
        root->InsertEndChild(entry);
        ++added;
    }
    if (added > 0) {
        notes.push_back("added " + std::to_string(added) +
                        " <delete_info> entries: players' copies of what left the release are deleted at "
                        "their next start");
    }
}

std::vector<std::string> PL_Release_RemovedNames(const std::vector<std::vector<std::string>>& earlierReleases,
                                                 const std::vector<std::string>& listed) {
    const std::set<std::string> files(listed.begin(), listed.end());
    std::set<std::string> folders;
    for (const auto& name : listed) {
        for (auto& folder : FoldersOf(name)) {
            folders.insert(std::move(folder));
        }
    }
    std::set<std::string> removedFiles, removedFolders;
    for (const auto& release : earlierReleases) {
        for (const auto& name : release) {
            // A name no release may list (one that leaves the folder, say) came from a list written by
            // hand; the patcher would refuse to delete it anyway.
            if (!PL_ReleaseName_Problem(name).empty()) {
                continue;
            }
            if (files.count(name) == 0) {
                removedFiles.insert(name);
            }
            for (auto& folder : FoldersOf(name)) {
                if (folders.count(folder) == 0 && files.count(folder) == 0) {
                    removedFolders.insert(std::move(folder));
                }
            }
        }
    }
    std::vector<std::string> removed(removedFiles.begin(), removedFiles.end());
    std::vector<std::string> deepestFirst(removedFolders.begin(), removedFolders.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    removed.insert(removed.end(), deepestFirst.begin(), deepestFirst.end());
    return removed;
}
