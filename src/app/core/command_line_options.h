#pragma once
// What the command line asked for, once parsed.

#include <string>

struct PL_CommandLineOptions {
    std::string urlPrefix;     // p
    std::string updateTarget;  // u: self-copy mode
    bool update = false;
    bool spawned = false;       // s
    bool version = false;       // v: version mode
    bool noDataPatch = false;   // n
    bool autoStart = false;     // a
    bool clientPause = false;   // c
    std::string openIdAuthKey;  // param
    bool console = false;       // --console: run without a window
    bool acceptNotice = false;  // --accept-notice: the console accepts the notice without asking
    bool verify = false;        // --verify: every listed file is compared by content
};
