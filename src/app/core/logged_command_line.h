#pragma once
// The command line as the log shows it. The value of -param is a credential for the game: wherever it
// appears in an argument (as the value after -param, or joined to it as in --param=value) it is
// replaced by "***", so the log never holds it.

#include <string>
#include <string_view>

inline constexpr std::string_view kPL_MaskedSecret = "***";

// The arguments joined as the relaunch line joins them, with every occurrence of secret masked.
std::string PL_CommandLine_ForLog(int argc, const char* const* argv, std::string_view secret);
