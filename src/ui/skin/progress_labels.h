#pragma once
// What the panel shows of a progress report: the labels and gauge values that changed since the last
// report, compared against a cache of the values last shown. Kept free of the toolkit so its rules
// are tested without a display.

#include <array>
#include <string>
#include <vector>

#include "patch/patch_progress.h"

enum class PL_ProgressRole {
    TextMain,
    TextSub,
    TextTorrent,
    TextDownSpeed,
    TextUpSpeed,
    TextPeers,
    TextSeeds,
    GaugeSub,
    GaugeMain
};
constexpr size_t kPL_ProgressRoleCount = 9;

// The last values shown, for the life of the process; a first report equal to these changes nothing.
struct PL_ProgressCache {
    std::string mainText;
    std::string subText;
    std::string itemName;
    float totalProgress = 0;
    float subProgress = 0;
    int downloadRate = -1;
    bool downloadDone = false;  // the download label was last made for a phase at 100 %
    int uploadRate = -1;
    int peerCount = -1;
    int peerTotal = -1;
    int seedCount = -1;
    int seedTotal = -1;
};

struct PL_ProgressChange {
    PL_ProgressRole role;
    std::string label;   // texts
    int gaugeValue = 0;  // gauges: 0 to 10000
};

// Shown for a rate nobody knows: the two characters U+00A1 U+00C4.
constexpr const char* kPL_UnknownRateMark = "\xC2\xA1\xC3\x84";

// The changes for one report, in the order the panel applies them; present[role] says whether the
// panel has a control for the role (a missing one changes nothing, its cache included).
std::vector<PL_ProgressChange> PL_ProgressLabels_Apply(const PL_PatchProgress& progress, PL_ProgressCache& cache,
                                                       const std::array<bool, kPL_ProgressRoleCount>& present);

// "0.977 KiB/s" up to 2048 bytes a second, "3.00 KiB/s" up to 2 MiB, "3.00 MiB/s" above: the units the
// console prints too.
std::string PL_FormatSpeed(int bytesPerSecond);
