#pragma once
// How one patcher starts the next during a self-update. What the starter was told (the URL prefix,
// the console front end, the check of the game files) travels on, each value as one argument, so that
// a prefix with quotes or blanks arrives unchanged; the single-instance lock passes to the started
// patcher.

#include <string>
#include <vector>

struct PL_HandOver {
    std::string urlPrefix;  // -p
    bool console = false;   // --console
    bool verify = false;    // --verify: the patcher that carries on the patch checks what was asked
};

// first, then "-p" and the prefix when one is set, then "--console" and "--verify" when asked for.
std::vector<std::string> PL_HandOver_Arguments(std::vector<std::string> first, const PL_HandOver& handOver);

// Starts the patcher at path with arguments, each passed as it stands. The single-instance lock is let
// go first, so that the started patcher can take it; when the start fails, a lock this process held is
// taken again. Returns 0, or the errno of the failed start.
int PL_HandOver_Start(const std::string& path, const std::vector<std::string>& arguments);
