#pragma once
// The console front end of the worker. On a terminal the status is one line redrawn in place, at
// most ten times a second; otherwise plain lines, at most once a second and on every change of state.
// Errors and messages go to stderr. Questions are asked on a terminal; without one the notice is
// refused (unless accepted beforehand) and yes/no questions are answered no. Text from outside is
// printed through PL_Text_Printable. A stream that fails a write (a closed pipe) is not written
// again; the run goes on. A run that hands over to a new patcher says so instead of claiming the patch
// complete: the new patcher carries on, writing to the same streams.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/core/command_line_options.h"
#include "patch/patch_host.h"

struct PL_ConsoleOptions {
    bool outputIsTerminal = false;
    bool inputIsTerminal = false;
    bool acceptNotice = false;
    bool noDataPatch = false;  // -n: the foreground patch is skipped, so nothing is claimed up to date
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    int inputFd = 0;
    // From the process's own standard streams and the command line.
    static PL_ConsoleOptions FromProcess(const PL_CommandLineOptions& commandLine);
};

class PL_ConsoleHost : public PL_PatchHost {
public:
    explicit PL_ConsoleHost(PL_ConsoleOptions options);
    ~PL_ConsoleHost() override;

    void PostProgress(const PL_PatchProgress& progress) override;
    void PostHide() override {}
    void PostFinished() override;
    void PostComplete(const std::string& text) override;
    void PostError(const std::string& text) override;
    void PostNotice(const std::string& url, int width, int height) override;
    PL_NoticeAnswer& NoticeAnswer() override { return m_notice; }
    void PostConfig(const PL_PatchConfig& config) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ShowMainWindow(bool) override {}
    void LaunchGame() override;
    void SetNewPatcherPending(bool pending) override { m_newPatcherPending = pending; }
    bool IdleAfterFinish() const override { return false; }

    bool ErrorPosted() const { return m_errorPosted; }
    // Whether the run handed over to a new patcher, which carries on in this process's place.
    bool HandedOver() const { return m_newPatcherPending; }
    // Whether the worker asked for the game (auto-start), and the run path the configuration gave; read
    // once the worker has left.
    bool LaunchRequested() const { return m_launchRequested; }
    std::string RunPath() const;
    // Says how a run that ended without error or stop request went (the worker has left).
    void ReportSuccess();
    // Ends the status line and any question still waiting for input.
    void Close();

private:
    // Writes and flushes; false once the stream has failed.
    bool Write(std::FILE* stream, std::string_view text);
    void WriteStatus(const std::string& line, bool force);
    void EndStatusLine();
    // Reads one answer line from the input; false when stopped or the input ended.
    bool ReadAnswer(std::string& answer);

    PL_ConsoleOptions m_options;
    mutable std::mutex m_outputLock;
    PL_NoticeAnswer m_notice;
    std::string m_lastMainText;
    std::string m_lastItemName;
    std::string m_lastLine;
    std::string m_heldLine;  // the newest line the rate limit held back, if any
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_statusOpen = false;
    bool m_outFailed = false;
    bool m_errFailed = false;
    std::atomic<bool> m_errorPosted{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_newPatcherPending{false};
    std::atomic<bool> m_launchRequested{false};
    std::string m_runPath;  // under m_outputLock
    std::thread m_noticeReader;
};
