#pragma once
// What the program and its window module agree on. The window (the toolkit and everything drawn with it)
// is a module the program carries inside itself and loads only to show a window, so a console run never
// loads the toolkit's libraries.

#include <string>

#include "app/core/startup.h"

class PL_AppContext;

// The module's one entry point, by this name: runs the patcher with a window and returns the process's
// exit code, or kPL_WindowModule_NoDisplay when the display named by the environment cannot be opened.
inline constexpr const char* kPL_WindowModule_EntryName = "PL_WindowModule_Run";
inline constexpr int kPL_WindowModule_NoDisplay = -1;
using PL_WindowModule_Entry = int (*)(int argc, char** argv, PL_AppContext* context, const std::string* executablePath);

// The exit code of a start whose start-up steps did not end ready: 1 when they failed, 0 when another
// patcher of this user runs (it was asked to show its window).
inline int PL_WindowProgram_ExitCodeFor(PL_StartupResult result) { return result == PL_StartupResult::Failed ? 1 : 0; }
