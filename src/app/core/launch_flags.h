#pragma once
// Switches n, a and c. Written only while the command line is handled, before any worker exists;
// read by the worker and the game launch.

#include <cstdint>

enum : std::uint32_t {
    PL_FLAG_NO_DATA_PATCH = 1,  // switch n
    PL_FLAG_AUTO_START = 2,     // switch a
    PL_FLAG_CLIENT_PAUSE = 4,   // switch c
};

extern std::uint32_t PL_LaunchFlags;
