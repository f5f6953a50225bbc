#include "app/console/progress_line.h"

#include <cmath>

#include "base/format.h"

namespace {

int percent(float fraction) {
    const float clamped = std::fmin(1.0f, std::fmax(0.0f, fraction));
    return static_cast<int>(clamped * 100.0f + 0.5f);
}

void appendPart(std::string& line, const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += " | ";
    line += part;
}

}  // namespace

std::string PL_Console_FormatRate(int bytesPerSecond) {
    const double value = bytesPerSecond;
    if (value >= 1024.0 * 1024.0) return PL_Format("%.1f MiB/s", value / (1024.0 * 1024.0));
    if (value >= 1024.0) return PL_Format("%.1f KiB/s", value / 1024.0);
    return PL_Format("%d B/s", bytesPerSecond);
}

std::string PL_Console_FormatTimeLeft(int seconds) {
    const int hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    if (hours > 0) return PL_Format("%d:%02d:%02d left", hours, minutes, rest);
    return PL_Format("%d:%02d left", minutes, rest);
}

std::string PL_Console_FormatProgress(const PL_PatchProgress& p) {
    std::string line;
    std::string main = p.mainText;
    if (p.showMainPercent) main += PL_Format(" %d%%", percent(p.totalProgress));
    appendPart(line, main);
    std::string sub = p.subText;
    if (p.showSubPercent) sub += PL_Format(" %d%%", percent(p.subProgress));
    appendPart(line, sub);
    appendPart(line, p.itemName);
    if (p.stepCount > 0) appendPart(line, PL_Format("item %d/%d", p.step, p.stepCount));
    std::string rates;
    // Once the phase is complete its downloads are over, whatever speed the record still holds.
    if (p.downloadRate >= 0 && p.totalProgress < 1.0f) rates = "down " + PL_Console_FormatRate(p.downloadRate);
    if (p.uploadRate >= 0)
        rates += (rates.empty() ? "" : ", ") + std::string("up ") + PL_Console_FormatRate(p.uploadRate);
    appendPart(line, rates);
    if (p.peerCount >= 0) appendPart(line, PL_Format("peers %d/%d", p.peerCount, p.peerTotal));
    if (p.seedCount >= 0) appendPart(line, PL_Format("seeds %d/%d", p.seedCount, p.seedTotal));
    if (p.secondsLeft >= 0) appendPart(line, PL_Console_FormatTimeLeft(p.secondsLeft));
    return line;
}
