#pragma once
// The one-line form of the worker's status for the console: main text, sub text, item, percentages,
// speeds, peers and seeds, each only when known.

#include <string>

#include "patch/patch_progress.h"

std::string PL_Console_FormatProgress(const PL_PatchProgress& progress);
// "1.5 MiB/s" style rate text.
std::string PL_Console_FormatRate(int bytesPerSecond);
// "1:05 left", "2:03:04 left".
std::string PL_Console_FormatTimeLeft(int seconds);
