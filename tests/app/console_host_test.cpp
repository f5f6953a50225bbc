#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/console/console_host.h"
#include "app/console/progress_line.h"
#include "base/printable_text.h"

namespace {

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

struct Streams {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
    PL_ConsoleOptions options(bool terminal) const {
        PL_ConsoleOptions o;
        o.outputIsTerminal = terminal;
        o.out = out;
        o.err = err;
        return o;
    }
};

// Whether a terminal would act on anything in the text: C0 controls but the line end, DEL, C1 controls
// (as UTF-8 or as raw bytes).
bool drivesATerminal(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
        i += c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;  // a lead byte skips its sequence
    }
    return false;
}

PL_PatchProgress progress(const std::string& main, const std::string& sub, float total) {
    PL_PatchProgress p;
    p.mainText = main;
    p.subText = sub;
    p.totalProgress = total;
    p.showMainPercent = 1;
    return p;
}

}  // namespace

TEST(ConsoleProgress, FormatsWhatIsKnown) {
    PL_PatchProgress p = progress("Total progress", "Downloading", 0.426f);
    p.showSubPercent = 1;
    p.subProgress = 0.5f;
    p.itemName = "data/a.pak";
    p.step = 2;
    p.stepCount = 5;
    p.downloadRate = 1536 * 1024;
    p.uploadRate = 512;
    p.peerCount = 3;
    p.peerTotal = 10;
    EXPECT_EQ(PL_Console_FormatProgress(p),
              "Total progress 43% | Downloading 50% | data/a.pak | item 2/5 | down 1.5 MiB/s, up 512 B/s | peers 3/10");
    EXPECT_EQ(PL_Console_FormatProgress(PL_PatchProgress{}), "");
    EXPECT_EQ(PL_Console_FormatRate(2048), "2.0 KiB/s");

    // A torrent item also knows its seeds and the time left.
    p.seedCount = 1;
    p.seedTotal = 4;
    p.secondsLeft = 75;
    EXPECT_EQ(PL_Console_FormatProgress(p), "Total progress 43% | Downloading 50% | data/a.pak | item 2/5 | "
                                            "down 1.5 MiB/s, up 512 B/s | peers 3/10 | seeds 1/4 | 1:15 left");
    // At 100 % the downloads are over: a speed still in the record is not shown.
    p.totalProgress = 1.0f;
    p.secondsLeft = -1;
    EXPECT_EQ(PL_Console_FormatProgress(p),
              "Total progress 100% | Downloading 50% | data/a.pak | item 2/5 | up 512 B/s | peers 3/10 | seeds 1/4");
    EXPECT_EQ(PL_Console_FormatTimeLeft(0), "0:00 left");
    EXPECT_EQ(PL_Console_FormatTimeLeft(7505), "2:05:05 left");
}

TEST(ConsoleHost, PlainLinesAtMostOnceASecondButEveryChangeOfState) {
    Streams s;
    PL_ConsoleHost host(s.options(false));
    host.PostProgress(progress("Loading", "", 0.1f));
    host.PostProgress(progress("Loading", "", 0.2f));   // same state, too soon: dropped
    host.PostProgress(progress("Loading", "", 0.25f));  // held back as the phase's newest line
    host.PostProgress(progress("Applying", "", 0.3f));  // new state: the held line, then this one
    // Counts in the sub text change with every file; they are not a new state.
    host.PostProgress(progress("Applying", "1 of 9 files", 0.4f));
    host.PostProgress(progress("Applying", "2 of 9 files", 0.5f));
    PL_PatchProgress nextFile = progress("Applying", "2 of 9 files", 0.5f);
    nextFile.itemName = "data/b.bin";  // a new file is a new state; it takes the held line's place
    host.PostProgress(nextFile);
    PL_PatchProgress fileEnd = nextFile;
    fileEnd.itemName.clear();  // a file's end is no state of its own: held, and shown when the run closes
    host.PostProgress(fileEnd);
    host.Close();
    EXPECT_EQ(contents(s.out), "Loading 10%\nLoading 25%\nApplying 30%\n" + PL_Console_FormatProgress(nextFile) + "\n" +
                                   PL_Console_FormatProgress(fileEnd) + "\n");
}

TEST(ConsoleHost, AHeldBackLineComesBeforeTheNextMessage) {
    for (const bool terminal : {false, true}) {
        Streams s;
        PL_ConsoleHost host(s.options(terminal));
        host.PostProgress(progress("Checking", "1 of 2 files", 0.5f));
        host.PostProgress(progress("Checking", "2 of 2 files", 1.0f));  // held back by the rate limit
        host.PostComplete("");
        host.Close();
        const std::string expected = terminal
                                         ? "\r\033[KChecking 50% | 1 of 2 files\r\033[KChecking 100% | 2 of 2 files\n"
                                         : "Checking 50% | 1 of 2 files\nChecking 100% | 2 of 2 files\n";
        EXPECT_EQ(contents(s.out), expected + "The foreground patch is complete.\n") << terminal;
    }
}

TEST(ConsoleHost, OnATerminalTheStatusLineIsRedrawnInPlace) {
    Streams s;
    PL_ConsoleHost host(s.options(true));
    host.PostProgress(progress("Loading", "", 0.1f));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    host.PostProgress(progress("Loading", "", 0.5f));
    host.PostError("failed\n");
    EXPECT_EQ(contents(s.out), "\r\033[KLoading 10%\r\033[KLoading 50%\n");
    EXPECT_EQ(contents(s.err), "failed\n");
    EXPECT_TRUE(host.ErrorPosted());
}

TEST(ConsoleHost, QuestionsWithoutATerminal) {
    Streams s;
    PL_ConsoleHost refusing(s.options(false));
    refusing.PostNotice("http://127.0.0.1/n.html", 640, 480);
    ASSERT_TRUE(refusing.NoticeAnswer().Wait(std::chrono::milliseconds(0)));
    EXPECT_FALSE(refusing.NoticeAnswer().Accepted());
    EXPECT_FALSE(refusing.AskYesNo("Update now?"));

    PL_ConsoleOptions accepting = s.options(false);
    accepting.acceptNotice = true;
    PL_ConsoleHost host(accepting);
    host.PostNotice("http://127.0.0.1/n.html", 640, 480);
    ASSERT_TRUE(host.NoticeAnswer().Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(host.NoticeAnswer().Accepted());
}

TEST(ConsoleHost, TheNoticeIsAskedOnTheInputWhenThereIsATerminal) {
    Streams s;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    PL_ConsoleOptions o = s.options(false);
    o.inputIsTerminal = true;
    o.inputFd = fds[0];
    PL_ConsoleHost host(o);
    host.PostNotice("http://127.0.0.1/n.html", 640, 480);
    EXPECT_FALSE(host.NoticeAnswer().Wait(std::chrono::milliseconds(50)));  // waits for the player
    ASSERT_EQ(::write(fds[1], "y\n", 2), 2);
    ASSERT_TRUE(host.NoticeAnswer().Wait(std::chrono::milliseconds(5000)));
    EXPECT_TRUE(host.NoticeAnswer().Accepted());
    host.Close();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_NE(contents(s.out).find("Accept the notice? [y/N] "), std::string::npos);
}

TEST(ConsolePrintable, ControlsAreEscapedVisiblyAndTextStaysAsItIs) {
    const struct {
        std::string in;
        std::string out;
        PL_LineEnds lineEnds = PL_LineEnds::Escape;
    } cases[] = {
        {"data/a.pak", "data/a.pak"},
        {"\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},  // window title
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},        // clear screen
        {"ok\rFake line\nnext\t\x7f", "ok\\x0dFake line\\x0anext\\x09\\x7f"},
        {"a\nb\r\n", "a\nb\\x0d\n", PL_LineEnds::Keep},
        {"\xc2\x9b"
         "2J \xc2\x80 \xc2\x9f",
         "\\u009b2J \\u0080 \\u009f"},  // C1 controls as UTF-8
        {"Gr\xc3\xbc\xc3\x9f \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae \xc2\xa0",
         "Gr\xc3\xbc\xc3\x9f \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xae \xc2\xa0"},
        {"\x9b"
         "2J",
         "\\x9b2J"},  // a raw C1 byte is not UTF-8
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xe6\x97", "cut \\xe6\\x97"},                       // sequence cut short
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},  // overlong forms
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},             // above U+10FFFF
        {std::string("nul\0end", 7), "nul\\x00end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PL_Text_Printable(c.in, c.lineEnds), c.out) << c.in;
        EXPECT_FALSE(drivesATerminal(PL_Text_Printable(c.in, c.lineEnds))) << c.in;
    }
}

TEST(ConsoleHost, TextFromOutsideCannotDriveTheTerminal) {
    const std::string hostile = "\x1b]0;pwned\x07\x1b[2J\x1b[H\rThe game files are up to date.\n\xc2\x9b"
                                "31m\x9b";
    for (bool terminal : {false, true}) {
        Streams s;
        PL_ConsoleOptions o = s.options(terminal);
        o.acceptNotice = true;
        PL_ConsoleHost host(o);
        PL_PatchProgress p = progress(hostile, hostile, 0.5f);
        p.itemName = hostile;
        host.PostProgress(p);
        host.PostNotice(hostile, 640, 480);
        host.AskYesNo(hostile);
        host.ShowMessage(hostile);
        host.PostError(hostile);
        host.Close();
        std::string out = contents(s.out);
        const std::string err = contents(s.err);
        if (terminal) {
            // The status line's own redraw is the only control sequence.
            ASSERT_EQ(out.rfind("\r\033[K", 0), 0u) << out;
            out.erase(0, 4);
        }
        EXPECT_FALSE(drivesATerminal(out)) << out;
        EXPECT_FALSE(drivesATerminal(err)) << err;
        EXPECT_NE(out.find("Notice: \\x1b]0;pwned\\x07\\x1b[2J\\x1b[H\\x0dThe game files are up to date.\\x0a"),
                  std::string::npos)
            << out;
        EXPECT_NE(err.find("\\x1b]0;pwned"), std::string::npos) << err;
    }
}

TEST(ConsoleHost, SaysWhatWasDone) {
    for (bool skipped : {false, true}) {
        Streams s;
        PL_ConsoleOptions o = s.options(false);
        o.noDataPatch = skipped;
        PL_ConsoleHost host(o);
        host.PostComplete("");
        host.ReportSuccess();
        EXPECT_EQ(contents(s.out), skipped ? "Patching skipped (-n): the game files were not checked.\n"
                                             "Finished; the foreground patch was skipped (-n).\n"
                                           : "The foreground patch is complete.\n"
                                             "The game files are up to date.\n");
    }
}

namespace {
// A stream whose writes fail, counting how often it was tried.
std::FILE* failingStream(int& writes) {
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char*, size_t) -> ssize_t {
        ++*static_cast<int*>(cookie);
        return -1;
    };
    return fopencookie(&writes, "w", functions);
}
}  // namespace

TEST(ConsoleHost, AStreamThatFailsIsNotWrittenAgainAndTheOtherGoesOn) {
    Streams s;
    int writes = 0;
    PL_ConsoleOptions o = s.options(false);
    o.out = failingStream(writes);
    ASSERT_NE(o.out, nullptr);
    {
        PL_ConsoleHost host(o);
        host.PostProgress(progress("Loading", "", 0.1f));
        host.PostProgress(progress("Applying", "", 0.2f));
        host.PostComplete("");
        host.PostError("failed");
        host.ReportSuccess();
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(contents(s.err), "failed\n");
    std::fclose(o.out);
}
