#pragma once
// Which names a release may list. A name travels in a CRC list line and is written below the player's
// save folder, so it must survive the list's scan (no white space, no backslash, valid UTF-8, at most 511
// UTF-16 units) and the patcher's containment checks (relative, no "." or ".." parts), and it must stay one
// file on a system whose names ignore case.

#include <string>
#include <vector>

// Why the relative name (with "/" separators) cannot be listed, or empty when it can.
std::string PL_ReleaseName_Problem(const std::string& name);

// The name as it may be shown on a terminal: bytes of control characters and of invalid UTF-8 become
// "\xNN", so a hostile name cannot move the cursor or recolour the publisher's screen.
std::string PL_ReleaseName_Printable(const std::string& name);

// The name folded for comparisons that ignore case, as a case-insensitive file system would compare it.
std::string PL_ReleaseName_Fold(const std::string& name);

// Lines for every pair of names that would meet on a case-insensitive system: two files whose names
// differ only in case, or a file whose name (or the object written for it, name + ".lz") is also a folder
// of another name, or a top folder named like the list ("crclist") beside which it is written.
std::vector<std::string> PL_ReleaseName_Collisions(const std::vector<std::string>& names);
