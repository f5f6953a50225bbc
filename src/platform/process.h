#pragma once
// Starting programs and ending the processes of an executable name. Programs are started directly
// (never through a shell); the argument text is split the way Windows programs split their command
// line, so the same argument texts work on every platform.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// Splits a command line into arguments by the Windows rules: blanks separate arguments; double quotes
// group; 2n backslashes before a quote give n backslashes and the quote toggles grouping, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; "" inside a group gives a quote.
std::vector<std::string> PL_Process_SplitCommandLine(std::string_view commandLine);
// The argument written so that the split above gives it back exactly, whatever it holds: as it stands
// when it has no blank or quote, else in quotes with its quotes and the backslashes before them escaped.
std::string PL_Process_QuoteArgument(std::string_view argument);

// Starts path with the argument text (the command line is "\"path\" args", cut at 511 characters, then
// split as above), in the path's folder (the current folder when the path has none). Returns 0 when
// the program started, else the errno of the failure (EINVAL for an empty path); telling the player
// is the caller's part (base/process_failure.h). When pid is given it receives the started process's id.
// The program starts with no signal blocked, whatever the calling thread blocks.
int PL_Process_Start(const std::string& path, const std::string& arguments, pid_t* pid = nullptr);

// As PL_Process_Start, with the arguments (argv[1] on) passed exactly as given: nothing is joined,
// cut or split again, so any character in an argument arrives unchanged.
int PL_Process_StartWithArguments(const std::string& path, const std::vector<std::string>& arguments,
                                  pid_t* pid = nullptr);

// Whether a process this one started has ended; an ended process is reaped by this call. True also
// for a pid that is no child of ours (nothing is left to wait for).
bool PL_Process_HasEnded(pid_t pid);

// How long processes asked to end (SIGTERM) may take before they are ended (SIGKILL).
constexpr std::chrono::milliseconds kPL_ProcessEndAskWait{5000};

// Ends the running copies of the program file at path: the processes of this real user, other than
// this one, whose executable is that file (by /proc/<pid>/exe; a process whose file has since been
// replaced or removed counts too). Never another user's process, nor a program of the same name in
// another folder. Each is asked first (SIGTERM); those still running after askWait are ended with
// SIGKILL. Returns once they have gone (SIGKILL is not waited for beyond a second), with the number
// of processes that were signalled.
int PL_Process_EndCopiesOf(const std::string& path, std::chrono::milliseconds askWait = kPL_ProcessEndAskWait);
