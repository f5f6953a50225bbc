#pragma once
// Starting the game client. The front end (the window's START button and auto-start, the console's
// auto-start) passes in what it knows and acts on the outcome; nothing here reaches back into it.
//
// The argument text, in this order: the base text (the START button's exec_args, never changed by a
// launch); " --pause-before-create-window " with the client-pause flag; " --openid-authkey " and the
// key when there is one; the launcher's hand-over text (launch/launcher_hand_over.h). The program
// receives the text split by one rule, the one Windows programs use: blanks separate arguments and
// double quotes group (platform/process.h). The key is written quoted as that rule needs, so it
// always arrives as the one argument after --openid-authkey, whatever it holds.
//
// Neither key reaches a log line: the logged text shows the OpenID key as "***", and the security key
// travels only on the clipboard.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launch/clipboard_block.h"
#include "launch/launcher_hand_over.h"

// What the process knows about every launch: the command line's switches and key, the deployment's
// hand-over values.
struct PL_GameLaunchSettings {
    std::uint32_t launchFlags = 0;  // PL_FLAG_* (base/launch_flags.h); client pause is the one used here
    std::string openIdAuthKey;      // -param
    PL_LauncherHandOver handOver;
};

struct PL_GameLaunchRequest {
    std::string runPath;        // the configuration's run_path
    std::string baseArguments;  // the START button's last non-empty exec_args; "" before any
    std::string securityKey;    // the START button's sec_key; "" hands nothing over
    PL_GameLaunchSettings settings;
};

enum class PL_GameLaunchResult {
    Started,
    RunPathEmpty,  // no program to start
    StartFailed,   // the program could not be started
};

struct PL_GameLaunchOutcome {
    PL_GameLaunchResult result = PL_GameLaunchResult::StartFailed;
    pid_t game = 0;  // the started game
    int error = 0;   // errno of a failed start
    // For the player when the launch failed: RUN_PATH_EMPTY's text, or ERROR_EXECUTE_PROCESS's text in
    // "%s (code=%d, msg='%s', runPath='%s')" (at most 2047 characters). Empty when started.
    std::string failure;
    bool keyHandedOver = false;
};

std::string PL_GameLaunch_ArgumentText(const PL_GameLaunchRequest& request);
// The program's arguments (after its own name): the argument text split.
std::vector<std::string> PL_GameLaunch_Arguments(const PL_GameLaunchRequest& request);
// The argument text with the OpenID key shown as "***", for logs and the console.
std::string PL_GameLaunch_ArgumentTextForLog(const PL_GameLaunchRequest& request);

// The block that hands the security key to the game: SEC_KEY, then SEC_TIME (seconds since 1970, UTC).
PL_ClipboardBlock PL_GameLaunch_KeyBlock(const std::string& securityKey, std::int64_t unixSeconds);

// Starts the game in its own folder, then, once it has started, hands the security key over (when the
// request has one and a clipboard is given; a clipboard that fails changes nothing else). A start that
// fails leaves the clipboard untouched.
PL_GameLaunchOutcome PL_GameLaunch_Start(const PL_GameLaunchRequest& request, PL_Clipboard* clipboard);
