#include "ui/skin/progress_labels.h"

#include "base/format.h"
#include "base/locale_table.h"

namespace {

bool has(const std::array<bool, kPL_ProgressRoleCount>& present, PL_ProgressRole role) {
    return present[static_cast<size_t>(role)];
}

std::string withPercent(const std::string& text, float fraction, int showPercent) {
    if (showPercent && fraction >= 0) return PL_Format("%s %.1f%%", text, static_cast<double>(fraction) * 100);
    return text;
}

}  // namespace

std::string PL_FormatSpeed(int s) {
    if (s <= 2048) return PL_Format("%.3f KiB/s", s / 1024.0);
    if (s <= 2097152) return PL_Format("%.2f KiB/s", s / 1024.0);
    return PL_Format("%.2f MiB/s", s / 1048576.0);
}

std::vector<PL_ProgressChange> PL_ProgressLabels_Apply(const PL_PatchProgress& p, PL_ProgressCache& cache,
                                                       const std::array<bool, kPL_ProgressRoleCount>& present) {
    std::vector<PL_ProgressChange> changes;
    auto text = [&](PL_ProgressRole role, std::string label) { changes.push_back({role, std::move(label), 0}); };
    if (has(present, PL_ProgressRole::TextMain) &&
        (p.mainText != cache.mainText || p.totalProgress != cache.totalProgress)) {
        cache.mainText = p.mainText;
        text(PL_ProgressRole::TextMain, withPercent(p.mainText, p.totalProgress, p.showMainPercent));
    }
    if (has(present, PL_ProgressRole::TextSub) && (p.subText != cache.subText || p.subProgress != cache.subProgress)) {
        cache.subText = p.subText;
        text(PL_ProgressRole::TextSub, withPercent(p.subText, p.subProgress, p.showSubPercent));
    }
    if (has(present, PL_ProgressRole::TextTorrent) && p.itemName != cache.itemName) {
        cache.itemName = p.itemName;
        text(PL_ProgressRole::TextTorrent, p.itemName);
    }
    // A phase at 100 % downloads nothing: its last speed goes at once, not at the next change of rate.
    const bool done = p.totalProgress >= 1.0f;
    if (has(present, PL_ProgressRole::TextDownSpeed) &&
        (p.downloadRate != cache.downloadRate || done != cache.downloadDone)) {
        cache.downloadRate = p.downloadRate;
        cache.downloadDone = done;
        const std::string title = PL_LocaleTable::Get("TORRENT_DOWNLOAD_SPEED");
        std::string label;
        if (!done) {
            label = p.downloadRate < 0 ? PL_Format("%s: %s", title, kPL_UnknownRateMark)
                                       : PL_Format("%s %s", title, PL_FormatSpeed(p.downloadRate));
        }
        text(PL_ProgressRole::TextDownSpeed, label);
    }
    if (has(present, PL_ProgressRole::TextUpSpeed) && p.uploadRate != cache.uploadRate) {
        cache.uploadRate = p.uploadRate;
        text(PL_ProgressRole::TextUpSpeed,
             PL_Format("%s %s", PL_LocaleTable::Get("TORRENT_UPLOAD_SPEED"),
                       p.uploadRate < 0 ? std::string(kPL_UnknownRateMark) : PL_FormatSpeed(p.uploadRate)));
    }
    if (has(present, PL_ProgressRole::TextPeers) &&
        (p.peerCount != cache.peerCount || p.peerTotal != cache.peerTotal)) {
        cache.peerCount = p.peerCount;
        cache.peerTotal = p.peerTotal;
        text(PL_ProgressRole::TextPeers,
             PL_Format("%s %d/%d", PL_LocaleTable::Get("TORRENT_PEERS_COUNT"), p.peerCount, p.peerTotal));
    }
    if (has(present, PL_ProgressRole::TextSeeds) &&
        (p.seedCount != cache.seedCount || p.seedTotal != cache.seedTotal)) {
        cache.seedCount = p.seedCount;
        cache.seedTotal = p.seedTotal;
        text(PL_ProgressRole::TextSeeds,
             PL_Format("%s %d/%d", PL_LocaleTable::Get("TORRENT_SEEDS_COUNT"), p.seedCount, p.seedTotal));
    }
    if (has(present, PL_ProgressRole::GaugeSub) && p.subProgress != cache.subProgress) {
        cache.subProgress = p.subProgress;
        changes.push_back({PL_ProgressRole::GaugeSub, {}, static_cast<int>(p.subProgress * 10000)});
    }
    if (has(present, PL_ProgressRole::GaugeMain) && p.totalProgress != cache.totalProgress) {
        cache.totalProgress = p.totalProgress;
        changes.push_back({PL_ProgressRole::GaugeMain, {}, static_cast<int>(p.totalProgress * 10000)});
    }
    return changes;
}
