/*
 * Joins, splits, normalizes and checks paths purely as text, without asking the file system
 * whether anything exists. Results that must keep to a length limit are cut through
 * PL_Path_CutChars.
 */
#include "base/path.h"

#include "base/text.h"

std::string PL_Path_CutChars(std::string_view text, size_t maxChars) {
    return std::string(PL_Utf8_Prefix(text, maxChars));
}

std::string PL_Path_Join(std::string_view folder, std::string_view name) {
    std::string out = PL_Path_CutChars(folder, kPL_PathMaxChars);
    if (!name.empty()) {
        // An empty folder gets no separator, which would turn a relative name into an absolute
        // path.
        if (!out.empty() && !PL_Path_IsSeparator(out.back())) {
            out += kPL_PathSeparator;
        }
        out += name;
    }
    // The folder was within the limit, but adding the name may exceed it again; the end of the
    // name is then lost.
    return PL_Path_CutChars(out, kPL_PathMaxChars);
}

size_t PL_Path_FindLastSeparator(std::string_view path) {
    // Stops before index 0, so a leading separator is not found: PL_Path_GetDirectory splits "/a"
    // into an empty folder and the name "/a", while PL_Path_FileName returns "a".
    for (size_t i = path.size(); i > 1; --i) {
        if (PL_Path_IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

bool PL_Path_StripExtension(std::string_view name, std::string& out) {
    const size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".cfg" fails and clears the output, while
    // "a.tar.gz" gives "a.tar". The name must come without folders, since the dot is searched for
    // in the whole text.
    if (dot == std::string_view::npos || dot == 0) {
        out.clear();
        return false;
    }
    out = PL_Path_CutChars(name.substr(0, dot), kPL_NameMaxChars);
    return true;
}

void PL_Path_GetDirectory(std::string_view path, std::string& folder, std::string& name) {
    const size_t sep = PL_Path_FindLastSeparator(path);
    if (sep == std::string_view::npos) {
        folder.clear();
        name = std::string(path);
        return;
    }
    folder = std::string(path.substr(0, sep));
    name = std::string(path.substr(sep + 1));
}

std::string_view PL_Path_FileName(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (PL_Path_IsSeparator(path[i - 1])) {
            return path.substr(i);
        }
    }
    return path;
}

bool PL_Path_NormalizeBackslashes(std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (!PL_Path_IsSeparator(c)) {
            out += c;
            continue;
        }
        // The first two characters are exempt, so a double separator at the front survives:
        // "//a//b" becomes "//a/b".
        if (i >= 2 && PL_Path_IsSeparator(path[i - 1])) {
            continue;  // a separator right after another one is dropped
        }
        out += kPL_PathSeparator;
    }
    const bool changed = out != path;
    path = std::move(out);
    return changed;
}

void PL_Path_ToForwardSlashes(std::string& path) {
    for (char& c : path) {
        if (c == '\\') c = kPL_PathSeparator;
    }
}

std::string PL_Path_ToNative(std::string_view path) {
    std::string out(path);
    PL_Path_ToForwardSlashes(out);
    return out;
}

bool PL_Path_IsContainedRelative(std::string_view name) {
    if (name.empty() || PL_Path_IsSeparator(name.front())) {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return false;  // drive-qualified name
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !PL_Path_IsSeparator(name[end])) ++end;
        // Compares whole parts, so "a/../b" is refused because it could climb out of its folder,
        // but "a..b" passes.
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}
