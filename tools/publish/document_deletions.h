#pragma once
// The delete_info entries a release brings into its configuration document (publish/patch_document.h).
// Entries are relative to the program folder, names to the save folder, so the document's save_dir goes
// in front of each name ("./" and "" add nothing).

#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

// Appends an entry, deleted before the patch, for each removed name that no entry names yet, and removes
// every entry that names a listed file. One line in notes for what was added and for each entry removed.
void PL_DocumentDeletions_Update(tinyxml2::XMLElement* root, const std::vector<std::string>& listed,
                                 const std::vector<std::string>& removed, std::vector<std::string>& notes);

// The names of earlier releases that the new one no longer has: files first, in name order, then the
// folders that held only such files, deepest first. A file that became a folder is among them (deleting
// the folder it is now fails harmlessly while the folder holds files); a folder that became a file is not
// (an entry would delete the file at every start): its files are, and the patcher replaces the emptied
// folder with the file.
std::vector<std::string> PL_Release_RemovedNames(const std::vector<std::vector<std::string>>& earlierReleases,
                                                 const std::vector<std::string>& listed);
