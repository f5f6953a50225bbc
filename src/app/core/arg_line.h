#pragma once
// The program's own command line as one text, for relaunching it: arguments joined with blanks, those
// with a blank quoted (unless already enclosed in quotes), then split again into tokens.

#include <string>
#include <vector>

struct PL_ArgLine {
    // A null argument adds nothing; an empty one adds only its separating blank.
    static PL_ArgLine Build(int argc, const char* const* argv);

    std::string joined;
    size_t firstArgumentLength = 0;  // of the first argument's text inside joined
    std::vector<std::string> tokens;

    // The text after the first argument (what a relaunch passes on).
    std::string ArgumentsAfterFirst() const;
};
