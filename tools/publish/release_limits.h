#pragma once
// Names that the game folder holds but the out folder cannot: an object is written as
// "<release folder>/<name>.lz" through a temporary "<name>.lz.swarmfix-XXXXXX" beside it (and a web seed
// copy as "seed/game/<name>.swarmfix-XXXXXX"), so a name close to the file system's limit fits the game
// folder and fails in the middle of packing. Checked before anything is written; a name that fits here
// also fits the patcher's temporary file on a player's file system of the same kind.

#include <string>
#include <vector>

// One line per name that would not fit; true when all fit.
bool PL_Release_CheckNameLengths(const std::vector<std::string>& names, const std::string& releaseFolder, bool torrent,
                                 std::vector<std::string>& problems);
