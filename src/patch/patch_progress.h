#pragma once
// The worker's status record: copied into every progress report the front end receives.

#include <string>

struct PL_PatchProgress {
    std::string mainText;
    std::string subText;
    std::string itemName;
    float totalProgress = 0;  // 0 ... 1 of the current phase
    float subProgress = 0;    // 0 ... 1 of the current item
    int step = 0;             // items of the current phase already done
    int stepCount = 0;        // items in the current phase
    int downloadRate = -1;    // bytes per second, negative = unknown
    int uploadRate = -1;
    int peerCount = -1;
    int peerTotal = -1;
    int seedCount = -1;
    int seedTotal = -1;
    int secondsLeft = -1;     // until the current download is complete, negative = unknown
    int showMainPercent = 0;  // the front end appends the percentage of totalProgress to mainText
    int showSubPercent = 0;   // ... and of subProgress to subText

    bool operator==(const PL_PatchProgress&) const = default;
};
