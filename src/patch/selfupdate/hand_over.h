#pragma once
// The arguments one patcher hands to the next when it starts it during a self-update: what the
// starter was told (the URL prefix, the console front end, the check of the game files) travels on,
// each value as one argument, so that a prefix with quotes or blanks arrives unchanged.

#include <string>
#include <vector>

struct PL_HandOver {
    std::string urlPrefix;  // -p
    bool console = false;   // --console
    bool verify = false;    // --verify: the patcher that carries on the patch checks what was asked
};

// first, then "-p" and the prefix when one is set, then "--console" and "--verify" when asked for.
std::vector<std::string> PL_HandOver_Arguments(std::vector<std::string> first, const PL_HandOver& handOver);
