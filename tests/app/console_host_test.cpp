#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/console/console_host.h"
#include "app/console/progress_line.h"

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
}

TEST(ConsoleHost, PlainLinesAtMostOnceASecondButEveryChangeOfState) {
    Streams s;
    PL_ConsoleHost host(s.options(false));
    host.PostProgress(progress("Loading", "", 0.1f));
    host.PostProgress(progress("Loading", "", 0.2f));  // same state, too soon: dropped
    host.PostProgress(progress("Applying", "", 0.3f));  // new state: shown at once
    host.Close();
    EXPECT_EQ(contents(s.out), "Loading 10%\nApplying 30%\n");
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
