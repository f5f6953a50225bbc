#pragma once
// Finds the files of a game folder that make up a release. Links are followed when they point inside the
// folder (the patcher writes plain files, so a link's target is published under the link's name); a link
// that leaves the folder, a link that loops back into its own folder, or anything that is neither a file
// nor a folder is refused.

#include <string>
#include <vector>

struct PL_ReleaseFile {
    std::string name;  // relative, "/" separators, as listed
    std::string path;  // where it is read from
};

// Appends the files, sorted by name, and one line per refused or unreadable entry; true when there is none.
bool PL_Release_Walk(const std::string& gameFolder, std::vector<PL_ReleaseFile>& files,
                     std::vector<std::string>& problems);
