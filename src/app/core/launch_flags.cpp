#include "app/core/launch_flags.h"

std::uint32_t PL_LaunchFlags = 0;
