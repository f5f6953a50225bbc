#pragma once
// What the console front end needs to know about its terminal.

#include <cstdio>

bool PL_Terminal_IsTerminal(std::FILE* stream);
// Columns of the terminal behind the stream; 0 when unknown.
int PL_Terminal_Columns(std::FILE* stream);
