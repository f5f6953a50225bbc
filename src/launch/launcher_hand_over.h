#pragma once
// Who started the game: the launcher's marker and the two numbers of its hand-over text, which end the
// game's argument text as " <marker> <number> <digit>". The game side defines the values; a deployment
// sets them with the optional attributes launcherMarker, handOverNumber and handOverDigit of
// Swarmfix.url.xml. The marker is also the default argument of every skin button's program.

#include <string>

constexpr const char* kPL_DefaultLauncherMarker = "-swarmfixer";
constexpr const char* kPL_DefaultHandOverNumber = "100000000";
constexpr const char* kPL_DefaultHandOverDigit = "1";

struct PL_LauncherHandOver {
    std::string marker = kPL_DefaultLauncherMarker;  // one argument: no blank, no double quote
    std::string number = kPL_DefaultHandOverNumber;  // nine decimal digits
    std::string digit = kPL_DefaultHandOverDigit;    // one decimal digit
};

// The hand-over text, with its leading blank.
std::string PL_LauncherHandOver_Text(const PL_LauncherHandOver& handOver);

// Whether each value has its form; a marker that held a blank or a quote would reach the game as other
// arguments than the ones it checks.
bool PL_LauncherHandOver_MarkerValid(const std::string& marker);
bool PL_LauncherHandOver_NumberValid(const std::string& number);
bool PL_LauncherHandOver_DigitValid(const std::string& digit);
