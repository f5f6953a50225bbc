#pragma once

#include <string>

// Full path of the running executable ("" when it cannot be read).
std::string PL_Platform_ExecutablePath();
