#pragma once
// Telling the player that a program could not be started. The platform layer only starts programs and
// returns the error; whoever asked for the start (self-copy, self-update, game launch) shows this.

#include <string>

// The message-box text: RUN_PATH_EMPTY for an empty path, else ERROR_EXECUTE_PROCESS followed by
// "(code=<error>, msg='<error text>', runAppPath='<path>')", at most 2047 characters.
std::string PL_ProcessFailure_Text(const std::string& path, int error);
// Shows that text in a box captioned NOTICE (through the front end's hook, base/message_box.h).
void PL_ProcessFailure_Show(const std::string& path, int error);
