// Swarmfix: the command line is handled before any display is touched, so the one-shot modes and
// command-line errors work on machines without one.

#include <clocale>

#include "app/console/console_main.h"
#include "app/core/arg_line.h"
#include "app/core/one_shot_modes.h"
#include "app/core/startup.h"
#include "app/program/command_line.h"
#include "app/program/swarmfix_app.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::string executablePath;
    if (!PL_Startup_EnterProgramFolder(executablePath)) {
        return 1;
    }
    PL_CommandLineOptions options;
    if (PL_CommandLine_Parse(argc, argv, options) != 0) {
        return 1;
    }
    if (options.version) {
        PL_VersionMode_Run();
        return 0;
    }
    if (options.update) {
        PL_SelfCopyMode_Run(options.updateTarget, options.urlPrefix);
        return 0;
    }
    PL_AppContext context;
    PL_Startup_ApplyCommandLine(context, options, PL_ArgLine::Build(argc, argv).joined);
    if (options.console) {
        return PL_Console_Main(context, executablePath, options);
    }
    return PL_SwarmfixApp_Main(argc, argv, context, executablePath);
}
