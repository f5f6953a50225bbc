// What the panel shows of progress reports: labels, the percentage, speeds and the unknown mark, and
// the cache that keeps unchanged labels untouched.

#include <gtest/gtest.h>

#include "base/locale_table.h"
#include "ui/skin/progress_labels.h"

namespace {

using Role = PL_ProgressRole;
// Marks all nine roles as having a control on the window. The list is indexed by role: a tenth
// entry would not compile, while a missing one would silently become false and drop its role from
// the tests.
constexpr std::array<bool, kPL_ProgressRoleCount> kAll = {true, true, true, true, true, true, true, true, true};

// Returns the label of the first change for the role. An empty label is a real result, the text
// being cleared, so a role without any change gives "(unchanged)" instead, and found tells the two
// apart as well.
std::string labelOf(const std::vector<PL_ProgressChange>& changes, Role role, bool* found = nullptr) {
    for (const auto& c : changes) {
        if (c.role == role) {
            if (found) *found = true;
            return c.label;
        }
    }
    if (found) *found = false;
    return "(unchanged)";
}

class ProgressLabels : public ::testing::Test {
protected:
    void SetUp() override {
        PL_LocaleTable::Set("TORRENT_DOWNLOAD_SPEED", "Download speed");
        PL_LocaleTable::Set("TORRENT_UPLOAD_SPEED", "Upload speed");
        PL_LocaleTable::Set("TORRENT_PEERS_COUNT", "Peers");
        PL_LocaleTable::Set("TORRENT_SEEDS_COUNT", "Seeds");
    }
    // Holds what was last shown, and each Apply compares its report with it. Every test gets a new
    // fixture and so starts from the defaults, but the calls within one test depend on their
    // order.
    PL_ProgressCache cache;
};

TEST(FormatSpeed, ThreeRangesWithTheirPrecision) {
    const struct {
        int speed;
        const char* text;
    } cases[] = {
        {0, "0.000 KiB/s"},   {1000, "0.977 KiB/s"},      {2048, "2.000 KiB/s"},   {2049, "2.00 KiB/s"},
        {3072, "3.00 KiB/s"}, {2097152, "2048.00 KiB/s"}, {3145728, "3.00 MiB/s"}, {2147483647, "2048.00 MiB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(PL_FormatSpeed(c.speed), c.text) << c.speed;
}

TEST_F(ProgressLabels, AFirstReportEqualToTheDefaultsChangesNothing) {
    EXPECT_TRUE(PL_ProgressLabels_Apply(PL_PatchProgress{}, cache, kAll).empty());
}

TEST_F(ProgressLabels, MainTextCarriesThePercentageWithOneDecimal) {
    PL_PatchProgress p;
    p.mainText = "Checking files";
    // One fraction feeds two controls: 0.4567 becomes 45.7% in the text and 4567 on the gauge,
    // whose full value is 10000.
    p.totalProgress = 0.4567f;
    p.showMainPercent = 1;
    auto changes = PL_ProgressLabels_Apply(p, cache, kAll);
    EXPECT_EQ(labelOf(changes, Role::TextMain), "Checking files 45.7%");
    bool found = false;
    for (const auto& c : changes)
        if (c.role == Role::GaugeMain) {
            found = true;
            EXPECT_EQ(c.gaugeValue, 4567);
        }
    EXPECT_TRUE(found);
    // Unchanged: nothing is relabelled.
    EXPECT_TRUE(PL_ProgressLabels_Apply(p, cache, kAll).empty());
    p.showMainPercent = 0;
    p.totalProgress = 0.5f;
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextMain), "Checking files");
    p.showMainPercent = 1;
    // A negative total has no percentage to show, so the text stays bare although showMainPercent
    // is on.
    p.totalProgress = -1;
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextMain), "Checking files");
}

TEST_F(ProgressLabels, UnknownRatesShowTheTwoCharacterMark) {
    PL_PatchProgress p;
    p.downloadRate = 1000;
    p.uploadRate = 3145728;
    auto changes = PL_ProgressLabels_Apply(p, cache, kAll);
    EXPECT_EQ(labelOf(changes, Role::TextDownSpeed), "Download speed 0.977 KiB/s");
    EXPECT_EQ(labelOf(changes, Role::TextUpSpeed), "Upload speed 3.00 MiB/s");
    p.downloadRate = -1;
    p.uploadRate = -1;
    changes = PL_ProgressLabels_Apply(p, cache, kAll);
    // The two labels differ on purpose of the check: the download one has a colon before the mark,
    // the upload one only a space.
    EXPECT_EQ(labelOf(changes, Role::TextDownSpeed), "Download speed: \xC2\xA1\xC3\x84");
    EXPECT_EQ(labelOf(changes, Role::TextUpSpeed), "Upload speed \xC2\xA1\xC3\x84");
}

TEST_F(ProgressLabels, AFullTotalEmptiesTheDownloadSpeedAtItsNextChange) {
    PL_PatchProgress p;
    p.totalProgress = 1.0f;
    p.downloadRate = 5000;
    // The rate differs from the cached one, so a change is reported, but at a full total its label
    // is empty rather than 4.88 KiB/s.
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextDownSpeed), "");
}

// The last report of a download often carries the speed of the round before: reaching 100 % with an
// unchanged rate must not leave that speed on the window.
TEST_F(ProgressLabels, TheSpeedGoesWhenThePhaseReachesItsEndEvenWithAnUnchangedRate) {
    PL_PatchProgress p;
    p.totalProgress = 0.5f;
    p.downloadRate = 5000;
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextDownSpeed), "Download speed 4.88 KiB/s");
    p.totalProgress = 1.0f;
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextDownSpeed), "");
    bool found = true;
    labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextDownSpeed, &found);
    EXPECT_FALSE(found);     // and once gone it stays gone without relabelling
    p.totalProgress = 0.0f;  // the next phase starts: the speed shows again
    EXPECT_EQ(labelOf(PL_ProgressLabels_Apply(p, cache, kAll), Role::TextDownSpeed), "Download speed 4.88 KiB/s");
}

TEST_F(ProgressLabels, PeersAndSeedsArePairs) {
    PL_PatchProgress p;
    p.peerCount = 3;
    p.peerTotal = 10;
    p.seedCount = 0;
    p.seedTotal = 2;
    const auto changes = PL_ProgressLabels_Apply(p, cache, kAll);
    EXPECT_EQ(labelOf(changes, Role::TextPeers), "Peers 3/10");
    EXPECT_EQ(labelOf(changes, Role::TextSeeds), "Seeds 0/2");
}

TEST_F(ProgressLabels, WithoutAMainGaugeTheMainTextFollowsEveryFraction) {
    // The cached fraction moves only with its gauge: without one the text is relabelled each time.
    std::array<bool, kPL_ProgressRoleCount> present = kAll;
    present[static_cast<size_t>(Role::GaugeMain)] = false;
    present[static_cast<size_t>(Role::TextSub)] = false;
    PL_PatchProgress p;
    p.mainText = "Downloading";
    p.totalProgress = 0.25f;
    p.subText = "file";
    // Only the main text is reported: the sub text has changed too, but its control is absent.
    EXPECT_EQ(PL_ProgressLabels_Apply(p, cache, present).size(), 1u);
    EXPECT_EQ(PL_ProgressLabels_Apply(p, cache, present).size(), 1u);
    bool found = true;
    labelOf(PL_ProgressLabels_Apply(p, cache, present), Role::TextSub, &found);
    EXPECT_FALSE(found);
    // A text without a control is not cached either, so the cache never claims something was shown
    // that was not.
    EXPECT_EQ(cache.subText, "");
}

}  // namespace
