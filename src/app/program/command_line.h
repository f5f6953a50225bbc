#pragma once
// The command line, read with the toolkit's parser before anything touches a display.

#include "app/core/command_line_options.h"

class wxCmdLineParser;

// The option table; 'N' and '-' both introduce options while parsing, so a bare NULL is the ignored
// switch ULL.
void PL_CommandLine_Describe(wxCmdLineParser& parser);

// Parses argv into options. Returns 0 on success, or 1 after the parser showed its error and usage
// text on stderr (unknown option, missing value).
int PL_CommandLine_Parse(int argc, char** argv, PL_CommandLineOptions& options);
