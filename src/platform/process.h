#pragma once
// Starting programs and ending the processes of an executable name. Programs are started directly
// (never through a shell); the argument text is split the way Windows programs split their command
// line, so the same argument texts work on every platform.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// Splits a command line into arguments by the Windows rules: blanks separate arguments; double quotes
// group; 2n backslashes before a quote give n backslashes and the quote toggles grouping, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; "" inside a group gives a quote.
std::vector<std::string> PL_Process_SplitCommandLine(std::string_view commandLine);

// Starts path with the argument text (the command line is "\"path\" args", cut at 511 characters),
// in the path's folder (the current folder when the path has none). On failure shows a message box
// (through the front end's hook, base/message_box.h) and returns false. When pid is given it receives the started process's id.
bool PL_Process_Run(const std::string& path, const std::string& arguments, pid_t* pid = nullptr);

// Result codes of PL_Process_KillByNameCode.
enum PL_KillResult : int {
    kPL_KillDone = 0,
    kPL_KillFailed = 602,
    kPL_KillNoMatch = 603,
    kPL_KillRefused = 604,
    kPL_KillListFailed = 701,
    kPL_KillBadName = 632,
};
// Ends (SIGKILL) every process, other than this one, whose executable file name equals the file name
// of path, ignoring letter case. A failure to end one match stops at once.
int PL_Process_KillByNameCode(const std::string& path);
bool PL_Process_KillByName(const std::string& path);
