#pragma once
// The process's launch switches (base/launch_flags.h). Written only while the command line is handled,
// before any worker exists; the worker receives a copy in its set-up value.

#include <cstdint>

#include "base/launch_flags.h"

extern std::uint32_t PL_LaunchFlags;
