#pragma once
// The one-line form of the worker's status for the console: main text, sub text, item, percentages,
// speeds, peers, seeds and the time left, each only when known.

#include <string>

#include "patch/patch_progress.h"

std::string PL_Console_FormatProgress(const PL_PatchProgress& progress);
// "1.5 MiB/s" style rate text.
std::string PL_Console_FormatRate(int bytesPerSecond);
// "0:07 left", "12:30 left", "2:05:00 left".
std::string PL_Console_FormatTimeLeft(int seconds);
