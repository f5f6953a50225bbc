#pragma once
// Path helpers. Both slash and backslash count as separators when reading a path; the program writes
// the native separator '/'. Lengths are counted in characters, with the limits the program has always
// had (511 for joined paths, 259 for names).

#include <cstddef>
#include <string>
#include <string_view>

#include "base/format.h"

constexpr char kPL_PathSeparator = '/';
constexpr size_t kPL_PathMaxChars = 511;
constexpr size_t kPL_NameMaxChars = 259;

inline bool PL_Path_IsSeparator(char c) { return c == '/' || c == '\\'; }

// Folder, then exactly one separator, then name; the name alone for an empty folder.
std::string PL_Path_Join(std::string_view folder, std::string_view name = {});
// Position of the last separator, not counting the first character; npos when there is none.
size_t PL_Path_FindLastSeparator(std::string_view path);
// Text before the last dot (a dot in first position does not count); false and "" without a dot.
bool PL_Path_StripExtension(std::string_view name, std::string& out);
// Text before the last separator and after it; without one, folder "" and name = path.
void PL_Path_GetDirectory(std::string_view path, std::string& folder, std::string& name);
// Every separator becomes the native one and repeated separators collapse, except in the first two
// positions (a leading double separator stays). Returns whether anything changed.
bool PL_Path_NormalizeBackslashes(std::string& path);
// Every backslash becomes a slash.
void PL_Path_ToForwardSlashes(std::string& path);
// The form in which a name from a deployment or configuration file reaches the file system: names
// written on Windows separate folders with backslashes, so every backslash becomes the native '/'.
// Nothing else changes (no collapsing, no case folding).
std::string PL_Path_ToNative(std::string_view path);
// The file name part: text after the last separator.
std::string_view PL_Path_FileName(std::string_view path);

// Appends formatted text to buffer, keeping buffer within bufferSize - 1 characters.
template <typename... Args>
void PL_Path_AppendFormat(std::string& buffer, size_t bufferSize, std::string_view format, const Args&... args);

// Whether a relative name from outside stays inside the folder it is relative to: not empty, not
// absolute, no drive letter, and no ".." component (either separator counts).
bool PL_Path_IsContainedRelative(std::string_view name);

// ---- implementation of the template ----
std::string PL_Path_CutChars(std::string_view text, size_t maxChars);
template <typename... Args>
void PL_Path_AppendFormat(std::string& buffer, size_t bufferSize, std::string_view format, const Args&... args) {
    buffer = PL_Path_CutChars(buffer + PL_Format(format, args...), bufferSize > 0 ? bufferSize - 1 : 0);
}
