#pragma once
// The start-up steps that need no window: taking the single instance, the temp folder, the log files,
// the URL settings file, the string table and the administrator check. The window and the console
// front ends both run them; failures are shown through the message box hook (base/message_box.h).

#include <string>

#include "app/core/app_context.h"
#include "app/core/command_line_options.h"

enum class PL_StartupResult {
    Ready,            // go on to the front end
    AnotherInstance,  // another patcher of this user runs
    Failed,           // a failure box was shown (also when the instance lock cannot be taken)
};

// The executable's folder becomes the current folder; false when the executable path cannot be read.
bool PL_Startup_EnterProgramFolder(std::string& executablePath);

// Applies the parsed command line: prefix, spawned, the launch flags, the forwarded key and --verify.
void PL_Startup_ApplyCommandLine(PL_AppContext& context, const PL_CommandLineOptions& options,
                                 const std::string& commandLine);

// From the single instance to the administrator check.
PL_StartupResult PL_Startup_Run(PL_AppContext& context, const std::string& executablePath);

// The log base name: "temp/" and the executable's name without its extension (the whole name when it
// has none).
std::string PL_Startup_LogBase(const std::string& executablePath);
