#pragma once
// The command line, read with the toolkit's parser before anything touches a display.

#include "app/core/command_line_options.h"

class wxCmdLineParser;

// The option table; 'N' and '-' both introduce options while parsing, so a bare NULL is the ignored
// switch ULL.
void PL_CommandLine_Describe(wxCmdLineParser& parser);

enum class PL_CommandLineResult {
    Run,        // options filled in
    HelpShown,  // --help: the usage went to stdout
    Invalid,    // unknown option or missing value: the error and the usage went to stderr
};

// Parses argv into options.
PL_CommandLineResult PL_CommandLine_Parse(int argc, char** argv, PL_CommandLineOptions& options);
