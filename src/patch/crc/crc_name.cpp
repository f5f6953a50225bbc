/*
 * Splits and normalises slash-separated names, and refuses a list whose names leave their folder
 * or repeat. The list check walks the entries once: containment is tested on the raw name, then a
 * canonical key goes into a set that exposes repeats. A refusal does not end the walk, so one pass
 * reports every refused name.
 */
#include "patch/crc/crc_name.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "base/path.h"

namespace {

// Whether the name has a component that does not name a folder level of its own.
bool hasEmptyOrDotComponent(std::string_view name) {
    std::size_t start = 0;
    // With "<=" the piece behind a final "/" is examined too: "a/" has size 2, start reaches 2,
    // and the empty piece there returns true.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view piece = name.substr(start, end - start);
        if (piece.empty() || piece == ".") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool PL_CrcName_IsContained(std::string_view name) { return PL_Path_IsContainedRelative(name); }

std::vector<std::string> PL_CrcName_Pieces(std::string_view name) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (end > start) pieces.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A leading "/" is dropped while ".." stays, so the result cannot stand in for the containment
// check: "/a" becomes "a".
std::string PL_CrcName_Canonical(std::string_view name) {
    std::string canonical;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view piece = name.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!canonical.empty()) canonical += '/';
            canonical += piece;
        }
        start = end + 1;
    }
    return canonical;
}

bool PL_CrcList_CheckNames(const PL_CrcList& list, PL_MessageList* messages) {
    bool accepted = true;
    // Views into the list for the names that are already canonical (nearly all), copies for the rest.
    std::unordered_set<std::string_view> seen;
    seen.reserve(list.Size());
    // A deque's push_back leaves existing elements where they are; a growing vector would move
    // short strings and leave the set's views dangling.
    std::deque<std::string> canonicalCopies;  // stable addresses for the views
    for (std::size_t i = 0; i < list.Size(); ++i) {
        const std::string_view name = list.Name(i);
        if (!PL_CrcName_IsContained(name)) {
            accepted = false;
            if (messages) messages->AddKeyFormat(kPL_MessageError, "CRC_NAME_OUTSIDE_FOLDER", name);
            continue;
        }
        std::string_view key = name;
        if (hasEmptyOrDotComponent(name)) {
            canonicalCopies.push_back(PL_CrcName_Canonical(name));
            key = canonicalCopies.back();
        }
        // "a/b" followed by "./a/b" yields the same key, so the second insert fails and the
        // message shows "./a/b" as listed.
        if (!seen.insert(key).second) {
            accepted = false;
            if (messages) messages->AddKeyFormat(kPL_MessageError, "CRC_NAME_TWICE", name);
        }
    }
    return accepted;
}

bool PL_CrcList_CheckNames(const std::vector<PL_CrcEntry>& entries, PL_MessageList* messages) {
    PL_CrcList list;
    for (const PL_CrcEntry& entry : entries) list.Add(entry);
    return PL_CrcList_CheckNames(list, messages);
}
