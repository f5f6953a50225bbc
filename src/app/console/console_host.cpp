#include "app/console/console_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/console/progress_line.h"
#include "base/locale_table.h"
#include "base/text.h"

PL_ConsoleOptions PL_ConsoleOptions::FromProcess(bool acceptNotice) {
    PL_ConsoleOptions options;
    options.outputIsTerminal = ::isatty(STDOUT_FILENO);
    options.inputIsTerminal = ::isatty(STDIN_FILENO);
    options.acceptNotice = acceptNotice;
    return options;
}

PL_ConsoleHost::PL_ConsoleHost(PL_ConsoleOptions options) : m_options(options) {}

PL_ConsoleHost::~PL_ConsoleHost() { Close(); }

void PL_ConsoleHost::Close() {
    m_closing = true;
    if (m_noticeReader.joinable()) {
        m_noticeReader.join();
    }
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
}

void PL_ConsoleHost::EndStatusLine() {
    if (m_statusOpen) {
        std::fputc('\n', m_options.out);
        std::fflush(m_options.out);
        m_statusOpen = false;
    }
}

void PL_ConsoleHost::WriteStatus(const std::string& line, bool force) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto interval = m_options.outputIsTerminal ? milliseconds(100) : milliseconds(1000);
    if (!force && (line == m_lastLine || now - m_lastDraw < interval)) {
        return;
    }
    m_lastLine = line;
    m_lastDraw = now;
    if (m_options.outputIsTerminal) {
        std::string shown = line;
        winsize size{};
        if (::ioctl(fileno(m_options.out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
            shown = std::string(PL_Utf8_Prefix(shown, size.ws_col - 1));
        }
        std::fprintf(m_options.out, "\r\033[K%s", shown.c_str());
        m_statusOpen = true;
    } else {
        std::fprintf(m_options.out, "%s\n", line.c_str());
    }
    std::fflush(m_options.out);
}

void PL_ConsoleHost::PostProgress(const PL_PatchProgress& progress) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    // A new main or sub text is a change of state: always shown.
    const std::string state = progress.mainText + '\n' + progress.subText;
    const bool changed = state != m_lastState;
    m_lastState = state;
    WriteStatus(PL_Console_FormatProgress(progress), changed);
}

void PL_ConsoleHost::PostFinished() {}

void PL_ConsoleHost::PostComplete(const std::string&) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    std::fprintf(m_options.out, "The game files are up to date.\n");
    std::fflush(m_options.out);
}

void PL_ConsoleHost::PostError(const std::string& text) {
    m_errorPosted = true;
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    if (!text.empty()) {
        std::fprintf(m_options.err, "%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
        std::fflush(m_options.err);
    }
}

void PL_ConsoleHost::PostConfig(const PL_PatchConfig&) {}

void PL_ConsoleHost::ShowMessage(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    std::fprintf(m_options.err, "%s: %s\n", PL_LocaleTable::Get("NOTICE").c_str(), text.c_str());
    std::fflush(m_options.err);
}

bool PL_ConsoleHost::ReadAnswer(std::string& answer) {
    answer.clear();
    for (;;) {
        if (m_closing) return false;
        pollfd fd{m_options.inputFd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 100);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char c = 0;
        const ssize_t n = ::read(m_options.inputFd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        answer += c;
    }
}

namespace {
bool isYes(const std::string& answer) { return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES"; }
}  // namespace

bool PL_ConsoleHost::AskYesNo(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        EndStatusLine();
        if (!m_options.inputIsTerminal) {
            std::fprintf(m_options.out, "%s [y/N] no (no terminal to ask on)\n", text.c_str());
            std::fflush(m_options.out);
            return false;
        }
        std::fprintf(m_options.out, "%s [y/N] ", text.c_str());
        std::fflush(m_options.out);
    }
    std::string answer;
    return ReadAnswer(answer) && isYes(answer);
}

void PL_ConsoleHost::PostNotice(const std::string& url, int, int) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    std::fprintf(m_options.out, "Notice: %s\n", url.c_str());
    if (m_options.acceptNotice) {
        std::fprintf(m_options.out, "The notice is accepted (--accept-notice).\n");
        std::fflush(m_options.out);
        m_notice.Answer(true);
        return;
    }
    if (!m_options.inputIsTerminal) {
        std::fprintf(m_options.out, "The notice is refused: there is no terminal to ask on (--accept-notice accepts it).\n");
        std::fflush(m_options.out);
        m_notice.Answer(false);
        return;
    }
    std::fprintf(m_options.out, "Accept the notice? [y/N] ");
    std::fflush(m_options.out);
    // Asked on its own thread: the worker waits for the answer in slices and can be stopped meanwhile.
    m_noticeReader = std::thread([this] {
        std::string answer;
        const bool read = ReadAnswer(answer);
        m_notice.Answer(read && isYes(answer));
    });
}

void PL_ConsoleHost::LaunchGame() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    std::fprintf(m_options.err, "Starting the game from the console is not available in this build.\n");
    std::fflush(m_options.err);
}
