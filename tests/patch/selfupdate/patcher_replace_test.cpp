// The one replacement both self-update routes end with: a copy of process_probe stands for a running
// current patcher, and small shell scripts, which record how they were started, for the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "patch/selfupdate/patcher_replace.h"
#include "platform/executable.h"
#include "platform/instance.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

// Writes its arguments, one a line, to started.log in its folder (aside first, then renamed in whole).
const std::string kRecordingPatcher =
    "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > started.part && mv started.part started.log\n";

// The log is renamed into place complete, so once it exists its lines can be read without a
// further wait. An empty result means either that no log appeared in time or that the script got
// no arguments.
Strings startedWith(const std::string& folder) {
    const std::string log = folder + "/started.log";
    if (!waitUntil([&] { return fs::exists(log); })) return {};
    Strings args;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
}

// copyAttempts keeps its default, which the elapsed time check further down relies on.
PL_PatcherReplacePolicy quick() {
    PL_PatcherReplacePolicy policy;
    policy.endWait = 5s;  // the probe ends at once when asked; the wait only counts on a loaded machine
    policy.copyRetryWait = 10ms;
    return policy;
}

}  // namespace

// One accepted value sets both copyRetryWait and endPause, while copyAttempts and endWait keep
// their defaults. A refused value changes nothing: "1000" is taken, but "1001" leaves the defaults
// rather than being cut down to the limit.
TEST(PatcherReplacePolicy, TheRetryVariableShortensTheWaitsOnlyForAWholeNumberUpToTheDefault) {
    const PL_PatcherReplacePolicy defaults;
    const struct {
        const char* value;
        long expected;  // -1: the defaults stay
    } cases[] = {
        {nullptr, -1},
        {"", -1},
        {"10", 10},
        {"0", 0},
        {"1000", 1000},
        {"1001", -1},
        {"-5", -1},
        {"+5", -1},
        {" 5", -1},
        {"10ms", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        const PL_PatcherReplacePolicy policy = PL_PatcherReplacePolicy::WithRetryWait(c.value);
        const auto wait = c.expected < 0 ? defaults.copyRetryWait : std::chrono::milliseconds(c.expected);
        const auto pause = c.expected < 0 ? defaults.endPause : std::chrono::milliseconds(c.expected);
        EXPECT_EQ(policy.copyRetryWait, wait);
        EXPECT_EQ(policy.endPause, pause);
        EXPECT_EQ(policy.copyAttempts, defaults.copyAttempts);
        EXPECT_EQ(policy.endWait, defaults.endWait);
    }
}

// The self copy waits the shorter of 500 ms and the base policy's wait: "1000" gives 500, "2"
// gives 2. Its hundred attempts don't depend on the variable, and the end waits come over from the
// base.
TEST(PatcherReplacePolicy, TheSelfCopyTriesAHundredTimesHalfASecondApartOrShorterWhenShortened) {
    const struct {
        const char* value;
        long expectedWait;
    } cases[] = {{nullptr, 500}, {"1000", 500}, {"500", 500}, {"2", 2}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        const PL_PatcherReplacePolicy base = PL_PatcherReplacePolicy::WithRetryWait(c.value);
        const PL_PatcherReplacePolicy selfCopy = base.SelfCopy();
        EXPECT_EQ(selfCopy.copyAttempts, 100);
        EXPECT_EQ(selfCopy.copyRetryWait, std::chrono::milliseconds(c.expectedWait));
        EXPECT_EQ(selfCopy.endWait, base.endWait);
        EXPECT_EQ(selfCopy.endPause, base.endPause);
    }
}

TEST(PatcherReplace, TheRunningCurrentPatcherEndsBeforeTheCopyTakesItsPlaceAndStarts) {
    TempDir game;
    const std::string current = game.file("Patcher");
    fs::copy_file(fs::path(PL_Platform_ExecutablePath()).parent_path() / "process_probe", current);
    pid_t running = 0;
    ASSERT_EQ(PL_Process_Start(current, "sleep", &running), 0);
    // Until the child has executed the probe, its exe link still names the test program. Replacing
    // before then would not meet a process running from `current`. A failed read yields an empty
    // path, which counts as not yet.
    ASSERT_TRUE(waitUntil([&] {
        std::error_code e;
        return fs::read_symlink("/proc/" + std::to_string(running) + "/exe", e) == current;
    }));
    const std::string source = game.write("Patcher.new", kRecordingPatcher);
    // The copy keeps the source's mode, so the script needs its execute bit before the
    // replacement.
    fs::permissions(source, fs::perms::owner_all);

    const PL_PatcherReplaceOutcome outcome =
        PL_SelfUpdate_ReplacePatcher(source, current, {"-s", "-p", "a \"b\""}, quick());
    EXPECT_EQ(outcome.result, PL_PatcherReplaceResult::Started);
    int status = 0;
    // The probe is this process's child, so its end is collected here, and the status tells which
    // signal ended it.
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);  // asked, not killed
    EXPECT_EQ(readFile(current), kRecordingPatcher);
    // The argument with a space and quotes must arrive as one line, unsplit and with its quotes.
    // The outer parentheses keep the macro from taking the commas in the braces as its own.
    EXPECT_EQ(startedWith(game.path()), (Strings{"-s", "-p", "a \"b\""}));
}

TEST(PatcherReplace, WhatCannotBeCopiedOrStartedIsReportedAndTheLockStaysWithThisProcess) {
    TempDir game;
    ::setenv("XDG_RUNTIME_DIR", game.path().c_str(), 1);
    ASSERT_EQ(PL_Instance_Acquire(), PL_InstanceResult::Acquired);
    const std::string source = game.write("Patcher.new", kRecordingPatcher);
    // An error of 0 in the table means that the exact code is left open; the outcome must still
    // carry some nonzero one.
    const struct {
        const char* what;
        fs::perms sourceMode;
        bool folderInTheWay;
        PL_PatcherReplaceResult result;
        int error;
    } cases[] = {
        // The copy keeps the source's bits: in place, but not a program.
        {"a copy that may not run", fs::perms::owner_read | fs::perms::owner_write, false,
         PL_PatcherReplaceResult::NotStarted, EACCES},
        {"a folder where the current patcher goes", fs::perms::owner_all, true, PL_PatcherReplaceResult::NotCopied, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own target name, so the file copied by the first is not in the
        // second's way.
        const std::string current = game.file(std::string("Patcher-") + (c.folderInTheWay ? "folder" : "file"));
        // The folder is given content because a file cannot be renamed over a directory, and a
        // directory that isn't empty cannot simply be removed either.
        if (c.folderInTheWay) fs::create_directories(current + "/inside");
        fs::permissions(source, c.sourceMode);
        const PL_PatcherReplacePolicy policy = quick();
        const auto start = std::chrono::steady_clock::now();
        const PL_PatcherReplaceOutcome outcome = PL_SelfUpdate_ReplacePatcher(source, current, {"-s"}, policy);
        EXPECT_EQ(outcome.result, c.result);
        if (c.error != 0) {
            EXPECT_EQ(outcome.error, c.error);
        }
        EXPECT_NE(outcome.error, 0);
        // The lock must be held after a failure too, as this process is still the one running.
        EXPECT_TRUE(PL_Instance_IsHeld());
        if (c.folderInTheWay) {
            // Waits fall between attempts, so n attempts have n - 1 of them: five attempts at 10
            // ms would take at least 40 ms. A shorter time would mean that it gave up early.
            EXPECT_GE(std::chrono::steady_clock::now() - start, (policy.copyAttempts - 1) * policy.copyRetryWait);
            EXPECT_TRUE(fs::is_directory(current + "/inside"));
        } else {
            // When the start is what fails, the copy has already landed and stays there.
            EXPECT_EQ(readFile(current), kRecordingPatcher);
        }
        // A start would show up only when the script writes its log, so it gets a moment before
        // the log's absence counts.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(fs::exists(game.file("started.log")));
        // Neither failure may leave a temporary file with this name part beside the target.
        for (const auto& entry : fs::directory_iterator(game.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".swarmfix-"), std::string::npos) << entry.path();
        }
    }
    // Released while XDG_RUNTIME_DIR still has the value it had when the lock was acquired.
    PL_Instance_Release();
    ::unsetenv("XDG_RUNTIME_DIR");
}
