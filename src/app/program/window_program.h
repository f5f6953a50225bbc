#pragma once

#include <string>

class PL_AppContext;

// Runs the patcher with a window when a display can be opened (loading the window module for it);
// without one, runs the start-up steps and says how to patch in the terminal. Exit code of the process.
int PL_WindowProgram_Main(int argc, char** argv, PL_AppContext& context, const std::string& executablePath);
