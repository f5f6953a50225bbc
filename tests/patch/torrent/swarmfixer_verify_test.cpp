// Verifying the game files through the torrent patcher: the fast-resume file vouches for files by their
// sizes and times, so damage that kept both is found only by checking the files themselves.

#include <gtest/gtest.h>

#include "patch/torrent/served_torrent.h"
#include "patch/torrent/torrent_item_name.h"
#include "support/run_program.h"
#include "support/silent_damage.h"

namespace {

struct SwarmfixerVerify : SwarmfixerServed {
    // A fresh patcher and context; false when the run failed or had to be stopped by the guard.
    bool runOnce(bool verify, std::uint64_t& downloaded) {
        StoppedAfter guard(context.config, std::chrono::seconds(20));
        guard.verifyFiles = verify;
        PL_MessageList lines;
        PL_Swarmfixer patcher(guard, options());
        const bool ok = run(patcher, lines);
        downloaded = patcher.PayloadDownloaded();
        EXPECT_FALSE(guard.Stopped()) << "the run did not end by itself";
        EXPECT_TRUE(ok) << lines.GetText();
        return ok && !guard.Stopped();
    }
};

}  // namespace

// The usual run believes the resume data and leaves the damage; verifying checks the file, fetches the
// damaged piece and saves resume data that the next usual run believes again.
TEST_F(SwarmfixerVerify, VerifyingChecksTheFilesWhateverTheResumeDataSays) {
    constexpr std::uint64_t kPiece = 64 * 1024;
    gameData = randomBytes(16 * kPiece, 31);
    TorrentSource source;
    source.pieceSize = static_cast<int>(kPiece);
    publishSingle("world.bin", source);
    std::uint64_t downloaded = 0;
    ASSERT_TRUE(runOnce(false, downloaded));
    ASSERT_EQ(resumeFiles().size(), 1u);
    ASSERT_TRUE(readFile(game("world.bin")) == gameData);
    ASSERT_TRUE(DamageKeepingSizeAndTime(game("world.bin"), 100));

    const struct {
        const char* name;
        bool verify;
        bool repaired;
        std::uint64_t mostDownloaded;
    } runs[] = {
        {"the usual run", false, false, 0},
        {"verifying", true, true, kPiece},  // the one damaged piece, not the file
        {"the usual run after it", false, true, 0},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(runOnce(r.verify, downloaded));
        EXPECT_EQ(readFile(game("world.bin")) == gameData, r.repaired);
        EXPECT_LE(downloaded, r.mostDownloaded);
        if (r.verify) {
            EXPECT_GT(downloaded, 0u);
        }
        EXPECT_EQ(resumeFiles().size(), 1u);
    }
}

// An item that takes part only in some runs takes part in every run that verifies: its files are the
// game's as much as any. The skipping draw leaves it out otherwise; taking part, it asks for its
// ".torrent" where nothing listens, and the run fails with that line.
TEST(SwarmfixerVerifying, AnItemWithARandomStartTakesPartWhenVerifying) {
    std::int64_t skipping = 1;
    while (PL_RandomStart_Runs(10, skipping)) ++skipping;
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verifying" : "the usual run");
        TempDir temp;
        FakePatcherContext context;
        useLoopbackOnly(context.config);
        context.verifyFiles = verify;
        PL_SwarmfixerOptions options;
        options.tempFolder = temp.path();
        options.clockSeconds = [skipping] { return skipping; };
        PL_Swarmfixer patcher(context, options);
        PL_MessageList list;
        ASSERT_TRUE(patcher.Setup(list)) << list.GetText();
        PL_PatchItem item;
        item.torrentUrl = "http://127.0.0.1:1/never.torrent";
        item.randomStart = 10;
        EXPECT_EQ(patcher.Run({item}, list), !verify);
        EXPECT_EQ(list.GetText().find("TORRENT_NOT_FOUND http://127.0.0.1:1/never.torrent") != std::string::npos,
                  verify)
            << list.GetText();
    }
}
