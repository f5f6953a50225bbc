#pragma once
// Objects of earlier releases that a new release can take over. A file is unchanged when an earlier list
// gave it the same name, size, last-write time and CRC-32; its object is then linked (or, across file
// systems, copied) instead of compressed again. Objects are only ever replaced by rename, never written
// in place, so a link shared between two releases cannot change under either of them.

#include <map>
#include <string>
#include <vector>

#include "publish/crc_list_text.h"

class PL_ObjectReuse {
public:
    // Reads "<folder>/crclist"; a folder without a readable list adds nothing. False when the list is
    // missing, so the caller can tell the publisher about a --previous folder that holds no release.
    bool AddRelease(const std::string& folder);
    // Every folder in outFolder that holds a list, the one being written included.
    void AddReleasesIn(const std::string& outFolder);

    // An earlier object for this exact file, or empty.
    std::string Find(const PL_ListedFile& file) const;
    // The folder of an earlier list that gave this name the same size and last-write time but another
    // CRC-32, or empty. A player who holds that copy would keep it: the patcher takes a file of the
    // listed size and time as current without reading it.
    std::string FindLookalike(const PL_ListedFile& file) const;

private:
    std::multimap<std::string, std::pair<PL_ListedFile, std::string>> m_objects;  // name -> (listed, object)
};

// Puts a copy of source at target through a link when possible, else a copy; both replace target only
// when complete. Nothing happens when both already name the same file. A link's rename is not synced
// here: the caller makes it durable with the other renames (PL_ObjectBatch::Finish).
bool PL_Object_Reuse(const std::string& source, const std::string& target, std::string* error);
