#pragma once
// The launch switches n, a and c as bits. The command line sets them once before any worker exists;
// the worker and the game launch read them.

#include <cstdint>

enum : std::uint32_t {
    PL_FLAG_NO_DATA_PATCH = 1,  // switch n
    PL_FLAG_AUTO_START = 2,     // switch a
    PL_FLAG_CLIENT_PAUSE = 4,   // switch c
};
