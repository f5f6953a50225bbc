#pragma once
// Finds the files of a game folder that make up a release. Links follow the rule the patcher applies to a
// player's folder: it never writes through a link to a folder, and it replaces a link to a file with the
// plain file when that file changes. So a link to a file inside the game folder is published as that file
// under the link's name, while a link to a folder is refused (a player's copy made with cp -a would keep
// the link, and the patcher would refuse every file below it). A link that leaves the folder or leads
// nowhere, and anything that is neither a file nor a folder, is refused too.

#include <string>
#include <vector>

struct PL_ReleaseFile {
    std::string name;  // relative, "/" separators, as listed
    std::string path;  // where it is read from
};

// Appends the files, sorted by name, and one line per refused or unreadable entry; true when there is none.
bool PL_Release_Walk(const std::string& gameFolder, std::vector<PL_ReleaseFile>& files,
                     std::vector<std::string>& problems);
