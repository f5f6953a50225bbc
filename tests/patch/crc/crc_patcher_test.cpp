// The CRC patcher's check phase and its refusals, which need no server: the object URL points at a
// closed loopback port, so any download attempt would fail the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/message_list.h"
#include "patch/crc/crc_patcher.h"
#include "patch/crc/crc_release.h"
#include "patch/crc/lz_object_writer.h"
#include "patch/fake_patcher_context.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoServer = "http://127.0.0.1:1/v1/";

struct CrcPatcherCheck : ::testing::Test {
    TempDir game{"swarmfix-game"};
    TempDir partials{"swarmfix-partials"};
    FakePatcherContext context;
    PL_MessageList list;
    PL_CrcPatcher patcher{&context, partials.path()};

    bool patch(const std::vector<PL_CrcEntry>& entries) {
        return patcher.PatchFromList(entries, kNoServer, game.path() + "/", game.path() + "/", &list);
    }
    // Writes content as name with the listed time of entry n.
    PL_CrcEntry installed(const std::string& name, const std::string& content, int n) {
        const PL_CrcEntry e = ReleaseEntry(name, content, n);
        game.write(name, content);
        PL_File_SetLastWriteTime(game.file(name), e.LastWriteTime());
        return e;
    }
};

}  // namespace

TEST_F(CrcPatcherCheck, AnEmptyListIsRefusedWithItsLine) {
    EXPECT_FALSE(patch({}));
    EXPECT_EQ(list.GetText(), "INVALID_CRC_TABLE\n");
    EXPECT_TRUE(context.posts.empty());
}

TEST_F(CrcPatcherCheck, AnUpToDateFolderReportsOneEmptyFileDoneAndDownloadsNothing) {
    std::vector<PL_CrcEntry> entries = {installed("a.txt", "alpha", 1), installed("data/deep/b.bin", "beta", 2)};
    // Right size and content but another time: checked by CRC, not downloaded, and given the listed time.
    PL_CrcEntry retimed = installed("c.txt", "gamma", 3);
    PL_File_SetLastWriteTime(game.file("c.txt"), ReleaseTime(99));
    entries.push_back(retimed);
    // Right size and time decide first: another content of that size still counts as current.
    PL_CrcEntry sameShape = installed("d.txt", "delta", 4);
    game.write("d.txt", "DELTA");
    PL_File_SetLastWriteTime(game.file("d.txt"), sameShape.LastWriteTime());
    entries.push_back(sameShape);

    ASSERT_TRUE(patch(entries)) << list.GetText();
    EXPECT_EQ(list.GetText(), "");
    EXPECT_EQ(patcher.FilesToDownload(), 0);
    EXPECT_EQ(LastWriteTimeOf(game.file("c.txt")), retimed.LastWriteTime());
    // The count starts at 0 and ends at the total; between them it is posted at most every 50 ms, so a
    // quick check of a few files posts only its ends.
    std::vector<PL_PatchProgress> counts;  // the posts of the checking phase
    for (const PL_PatchProgress& p : context.posts) {
        if (p.mainText == "TORRENT_STATE_CHECKING") counts.push_back(p);
    }
    ASSERT_GE(counts.size(), 2u);
    EXPECT_LT(counts.size(), 5u) << "a post per file";
    // No string table is loaded: a text is its key followed by its values.
    EXPECT_EQ(counts.front().subText, "CRC_CHECKING_COUNT 0 4");
    const auto last = std::find_if(counts.begin(), counts.end(),
                                   [](const PL_PatchProgress& p) { return p.subText == "CRC_CHECKING_COUNT 4 4"; });
    ASSERT_NE(last, counts.end());
    EXPECT_FLOAT_EQ(last->subProgress, 1.0f);
    EXPECT_EQ(context.posts.back().itemName, "");
}

// Verifying compares the content of every file of the listed size, whatever its time: a file of the
// listed size and time with other bytes is found only so. An empty file of the listed size holds what
// the list says (and has no CRC the reader could give), so it never counts as changed.
TEST_F(CrcPatcherCheck, VerifyingComparesEveryFileByContentWhateverItsTime) {
    PL_CrcEntry sameShape = installed("b.txt", "bravo", 2);
    game.write("b.txt", "BRAVO");
    PL_File_SetLastWriteTime(game.file("b.txt"), sameShape.LastWriteTime());
    const PL_CrcEntry retimed = installed("c.txt", "gamma", 3);
    const std::vector<PL_CrcEntry> entries = {installed("a.txt", "alpha", 1), sameShape, retimed,
                                              installed("e.bin", "", 4), ReleaseEntry("f.txt", "other size", 5)};
    game.write("f.txt", "short");
    const struct {
        bool verify;
        int changed;
        const char* count;
    } cases[] = {
        {false, 1, "CRC_CHECKING_COUNT 5 5"},
        {true, 2, "CRC_VERIFYING_COUNT 5 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verify ? "verifying" : "the usual check");
        PL_File_SetLastWriteTime(game.file("c.txt"), ReleaseTime(99));
        FakePatcherContext checking;
        checking.verifyFiles = c.verify;
        checking.stopAfterQuestions = 1 + 5;  // the start and one per file: no download is tried
        PL_CrcPatcher checker(&checking, partials.path());
        PL_MessageList lines;
        EXPECT_FALSE(checker.PatchFromList(entries, kNoServer, game.path() + "/", game.path() + "/", &lines));
        EXPECT_EQ(lines.GetText(), "");
        EXPECT_EQ(checker.FilesToDownload(), c.changed);
        EXPECT_EQ(ReadWhole(game.file("b.txt")), "BRAVO");
        EXPECT_EQ(LastWriteTimeOf(game.file("c.txt")), retimed.LastWriteTime());  // same content: given its time
        const auto last = std::find_if(checking.posts.begin(), checking.posts.end(),
                                       [&](const PL_PatchProgress& p) { return p.subText == c.count; });
        ASSERT_NE(last, checking.posts.end());
        EXPECT_FLOAT_EQ(last->subProgress, 1.0f);
    }
}

// A listed name that reaches outside through a link is read (the check only reads), but its time is
// not set there.
TEST_F(CrcPatcherCheck, TheCheckSetsNoTimeThroughALink) {
    TempDir outside{"swarmfix-outside"};
    outside.write("shared/file.txt", "same");
    outside.write("single.txt", "same");
    PL_File_SetLastWriteTime(outside.file("shared/file.txt"), ReleaseTime(50));
    PL_File_SetLastWriteTime(outside.file("single.txt"), ReleaseTime(50));
    fs::create_directory_symlink(outside.file("shared"), game.file("linked"));
    fs::create_symlink(outside.file("single.txt"), game.file("single.txt"));
    ASSERT_TRUE(patch({ReleaseEntry("linked/file.txt", "same", 1), ReleaseEntry("single.txt", "same", 2)}))
        << list.GetText();
    EXPECT_EQ(LastWriteTimeOf(outside.file("shared/file.txt")), ReleaseTime(50));
    EXPECT_EQ(LastWriteTimeOf(outside.file("single.txt")), ReleaseTime(50));
}

TEST_F(CrcPatcherCheck, ChangedFilesAreCountedInListOrder) {
    const PL_CrcEntry current = installed("a.txt", "alpha", 1);
    game.write("b.txt", "bet");                                       // another size
    const PL_CrcEntry missing = ReleaseEntry("c/c.txt", "gamma", 3);  // missing
    game.write("e.bin", "");                                          // empty, another time: its CRC cannot be read
    PL_CrcEntry empty = ReleaseEntry("e.bin", "", 5);
    // The run stops before the first download so no server is needed.
    context.stopAfterQuestions = 1 + 4;  // the start and one per checked file
    EXPECT_FALSE(patch({current, ReleaseEntry("b.txt", "beta", 2), missing, empty}));
    EXPECT_EQ(patcher.FilesToDownload(), 3);
    EXPECT_EQ(patcher.OverallTotalBytes(), 4u + 5u + 0u);
    EXPECT_EQ(list.GetText(), "");  // a stop ends the run without a line
    EXPECT_EQ(ReadWhole(game.file("b.txt")), "bet");
}

TEST_F(CrcPatcherCheck, NamesThatLeaveTheSaveFolderRefuseTheWholeList) {
    TempDir outside{"swarmfix-outside"};
    for (const std::string& name :
         {std::string("../escape.txt"), std::string("a/../../escape.txt"), outside.file("abs.txt")}) {
        SCOPED_TRACE(name);
        list.Clear();
        EXPECT_FALSE(patch({ReleaseEntry("fine.txt", "ok", 1), ReleaseEntry(name, "bad", 2)}));
        EXPECT_NE(list.GetText().find("CRC_NAME_OUTSIDE_FOLDER"), std::string::npos) << list.GetText();
    }
    EXPECT_TRUE(fs::is_empty(game.path()));
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(fs::path(game.path()).parent_path() / "escape.txt"));
}

// Two lines for one file would race for its partial object and its temporary file.
TEST_F(CrcPatcherCheck, AListThatNamesAFileTwiceIsRefusedBeforeAnythingIsTouched) {
    EXPECT_FALSE(patch(
        {ReleaseEntry("data/a.bin", "one", 1), ReleaseEntry("b.txt", "b", 2), ReleaseEntry("data//a.bin", "two", 3)}));
    EXPECT_EQ(list.GetText(), "CRC_NAME_TWICE data//a.bin\n");
    EXPECT_TRUE(fs::is_empty(game.path()));
    EXPECT_TRUE(context.posts.empty());
}

// What the list adds must fit on the disk before the first byte is written; the line says how much is
// needed and where.
TEST_F(CrcPatcherCheck, AListThatCannotFitOnTheDiskFailsBeforeAnyDownload) {
    std::vector<PL_CrcEntry> entries;
    for (int i = 0; i < 4096; ++i) {
        PL_CrcEntry e = ReleaseEntry("data/big" + std::to_string(i) + ".bin", "", i);
        e.size = 0xFFFFFFFF;  // 16 TiB in all: more than any test machine has free
        entries.push_back(e);
    }
    EXPECT_FALSE(patch(entries));
    const std::string text = list.GetText();
    EXPECT_EQ(text.rfind("CRC_NOT_ENOUGH_SPACE ", 0), 0u) << text;
    EXPECT_NE(text.find(" " + game.path() + "/ "), std::string::npos) << text;
    EXPECT_EQ(text.find("INTERNET_CONNECT_ERROR"), std::string::npos) << "a download was tried: " << text;
    EXPECT_TRUE(fs::is_empty(game.path()));
}

TEST_F(CrcPatcherCheck, AStopRequestEndsTheRunWithoutALine) {
    for (int allowed : {0, 1, 2}) {
        SCOPED_TRACE(allowed);
        FakePatcherContext stopping;
        stopping.stopAfterQuestions = allowed;
        PL_CrcPatcher stopped(&stopping, partials.path());
        PL_MessageList lines;
        EXPECT_FALSE(stopped.PatchFromList({ReleaseEntry("a.txt", "alpha", 1)}, kNoServer, game.path() + "/",
                                           game.path() + "/", &lines));
        EXPECT_EQ(lines.GetText(), "");
    }
    EXPECT_TRUE(fs::is_empty(game.path()));
}

// Compiled scripts of an older release must not shadow a changed one: the "lib" folder of the current
// folder moves aside once, and a second such entry finds nothing left to move.
TEST_F(CrcPatcherCheck, AChangedTamrelScriptMovesTheLibFolderAside) {
    const std::string before = PL_Dir_Current();
    ASSERT_TRUE(PL_Dir_SetCurrent(game.path()));
    game.write("lib/old.pyc", "old");
    context.stopAfterQuestions = 1 + 3;  // stop before the first download
    EXPECT_FALSE(patch({ReleaseEntry("lib/tamrel.pyc", "new", 1), ReleaseEntry("x/tamrel.pyc", "new", 2),
                        installed("plain.txt", "same", 3)}));
    PL_Dir_SetCurrent(before);
    EXPECT_EQ(list.GetText(), "");
    EXPECT_FALSE(fs::exists(game.file("lib")));
    EXPECT_EQ(ReadWhole(game.file("old_lib/old.pyc")), "old");
    EXPECT_EQ(patcher.FilesToDownload(), 2);
}

// Served objects, for the refusals that need a server's answers.
struct CrcPatcherAnswers : CrcPatcherCheck {
    std::map<std::string, PL_TestHttpResponse> answers;  // by request target
    PL_TestHttpServer server{[this](const PL_TestHttpRequest& request) {
        const auto found = answers.find(request.target);
        return found == answers.end() ? PL_TestHttpResponse::Status(404, "") : found->second;
    }};
    bool patchServed(const std::vector<PL_CrcEntry>& entries) {
        return patcher.PatchFromList(entries, server.Url("/v1/"), game.path() + "/", game.path() + "/", &list);
    }
};

// A server decides nothing about memory or disk: an object larger than its listed file can take (the
// ".lz" header and LZO's worst case on top) is refused at its header.
TEST_F(CrcPatcherAnswers, AnObjectLargerThanItsListedFileAllowsIsRefusedAtItsHeader) {
    const std::string content(5000, 'q');
    PL_TestHttpResponse huge;
    huge.head = "HTTP/1.1 200 OK\r\nContent-Length: 1610612736\r\n";
    huge.body = "0123456789";
    answers["/v1/a.bin.lz"] = huge;
    EXPECT_FALSE(patchServed({ReleaseEntry("a.bin", content, 1)}));
    const std::string line = "HTTP_ANSWER_TOO_LARGE /v1/a.bin.lz 1610612736 " +
                             std::to_string(PL_LzObject_MaxPackedSize(content.size())) + "\n";
    EXPECT_NE(list.GetText().find(line), std::string::npos) << list.GetText();
    EXPECT_TRUE(fs::is_empty(partials.path()) || !fs::exists(partials.path()));
    EXPECT_FALSE(fs::exists(game.file("a.bin")));
}

// The line for a file that cannot be created names the file and the system's reason.
TEST_F(CrcPatcherAnswers, AFileThatCannotBeCreatedIsNamedWithTheReason) {
    // The name fits the file system, its temporary file's name does not.
    const std::string name(250, 'n');
    std::string object;
    ASSERT_TRUE(PL_LzObject_Pack("content", object));
    answers["/v1/" + name + ".lz"] = PL_TestHttpResponse::Ok(object);
    EXPECT_FALSE(patchServed({ReleaseEntry(name, "content", 1)}));
    EXPECT_NE(list.GetText().find("FAILED_CREATE_FILE " + game.file(name) + " File name too long\n"), std::string::npos)
        << list.GetText();
}
