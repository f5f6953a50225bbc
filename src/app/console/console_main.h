#pragma once

#include <string>

#include "app/core/app_context.h"
#include "app/core/command_line_options.h"

// Runs the whole patcher without a window: the start-up steps, then the worker with the console front
// end until the finishing step; with -a, then the game (with -c and -param in its arguments). Exit code
// 0 on success, and after handing over to a new patcher (which carries on); 1 on failure (the error text
// on stderr), also when the game cannot be started and for -c or -param without -a; 2 when another
// patcher of this user runs (one line on stderr); 130 when
// SIGINT or SIGTERM asked it to stop.
int PL_Console_Main(PL_AppContext& context, const std::string& executablePath, const PL_CommandLineOptions& options);
