#pragma once
// What the console front end needs to know about its terminal.

#include <cstdio>
#include <string>

bool PL_Terminal_IsTerminal(std::FILE* stream);
// Columns of the terminal behind the stream; 0 when unknown.
int PL_Terminal_Columns(std::FILE* stream);

enum class PL_InputRead { Byte, NothingYet, Closed };
// Reads one byte of the descriptor when one arrives within the wait; Closed on end of input or an
// error. Lets a reader look at its own stop flag between waits.
PL_InputRead PL_Terminal_ReadByte(int fd, int waitMilliseconds, char& byte);

// Asks for a secret on the controlling terminal (/dev/tty) without echoing it: the prompt goes to the
// terminal, the answer is the line typed. False when there is no terminal to ask on.
bool PL_Terminal_ReadSecret(const char* prompt, std::string& secret);
