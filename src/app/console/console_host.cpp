#include "app/console/console_host.h"

#include "app/console/progress_line.h"
#include "base/locale_table.h"
#include "base/printable_text.h"
#include "base/text.h"
#include "platform/terminal.h"

PL_ConsoleOptions PL_ConsoleOptions::FromProcess(const PL_CommandLineOptions& commandLine) {
    PL_ConsoleOptions options;
    options.outputIsTerminal = PL_Terminal_IsTerminal(stdout);
    options.inputIsTerminal = PL_Terminal_IsTerminal(stdin);
    options.acceptNotice = commandLine.acceptNotice;
    options.noDataPatch = commandLine.noDataPatch;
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

bool PL_ConsoleHost::Write(std::FILE* stream, std::string_view text) {
    bool& failed = stream == m_options.err ? m_errFailed : m_outFailed;
    if (failed) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    failed = std::fflush(stream) != 0 || !written;
    return !failed;
}

void PL_ConsoleHost::EndStatusLine() {
    // A line the rate limit held back comes before any message, so the output keeps its order.
    if (!m_heldLine.empty()) {
        std::string held;
        held.swap(m_heldLine);
        WriteStatus(held, true);
    }
    if (m_statusOpen) {
        Write(m_options.out, "\n");
        m_statusOpen = false;
    }
}

void PL_ConsoleHost::WriteStatus(const std::string& line, bool force) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const auto interval = m_options.outputIsTerminal ? milliseconds(100) : milliseconds(1000);
    if (!force && (line == m_lastLine || now - m_lastDraw < interval)) {
        m_heldLine = line == m_lastLine ? std::string() : line;
        return;
    }
    m_heldLine.clear();
    m_lastLine = line;
    m_lastDraw = now;
    if (m_options.outputIsTerminal) {
        std::string_view shown = line;
        const int columns = PL_Terminal_Columns(m_options.out);
        if (columns > 1) {
            shown = PL_Utf8_Prefix(shown, static_cast<size_t>(columns - 1));
        }
        Write(m_options.out, "\r\033[K" + std::string(shown));
        m_statusOpen = true;
    } else {
        Write(m_options.out, line + "\n");
    }
}

void PL_ConsoleHost::PostProgress(const PL_PatchProgress& progress) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    // A new phase or a new file is a change of state: always shown. The sub text alone also carries
    // counts and amounts that change with every file checked or chunk received; those lines keep the
    // rate limit, so a long list never floods a log. A file's end (no item name) is not a state of its
    // own: the next file or phase follows at once.
    const bool newPhase = progress.mainText != m_lastMainText;
    const bool newFile = !progress.itemName.empty() && progress.itemName != m_lastItemName;
    m_lastMainText = progress.mainText;
    if (!progress.itemName.empty()) m_lastItemName = progress.itemName;
    if (newPhase && !m_options.outputIsTerminal) {
        // Plain lines are a record: the phase's last line that the rate limit held back (a final count,
        // say) ends the phase. A terminal redraws its one line in place instead.
        EndStatusLine();
    } else if (newPhase || newFile) {
        m_heldLine.clear();
    }
    WriteStatus(PL_Text_Printable(PL_Console_FormatProgress(progress)), newPhase || newFile);
}

void PL_ConsoleHost::PostFinished() {}

void PL_ConsoleHost::PostComplete(const std::string&) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    if (m_newPatcherPending) {
        Write(m_options.out, "Handed over to the new patcher, which carries on the patch.\n");
        return;
    }
    // The background list, the deletions and the seeding still follow.
    Write(m_options.out, m_options.noDataPatch ? "Patching skipped (-n): the game files were not checked.\n"
                                               : "The foreground patch is complete.\n");
}

void PL_ConsoleHost::ReportSuccess() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    Write(m_options.out, m_options.noDataPatch ? "Finished; the foreground patch was skipped (-n).\n"
                                               : "The game files are up to date.\n");
}

void PL_ConsoleHost::PostError(const std::string& text) {
    m_errorPosted = true;
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    if (!text.empty()) {
        Write(m_options.err, PL_Text_Printable(text, PL_LineEnds::Keep) + (text.back() == '\n' ? "" : "\n"));
    }
}

void PL_ConsoleHost::PostConfig(const PL_PatchConfig& config) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    m_runPath = config.runPath;
}

std::string PL_ConsoleHost::RunPath() const {
    std::lock_guard<std::mutex> guard(m_outputLock);
    return m_runPath;
}

void PL_ConsoleHost::ShowMessage(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    Write(m_options.err,
          PL_Text_Printable(PL_LocaleTable::Get("NOTICE")) + ": " + PL_Text_Printable(text, PL_LineEnds::Keep) + "\n");
}

bool PL_ConsoleHost::ReadAnswer(std::string& answer) {
    answer.clear();
    for (;;) {
        if (m_closing) return false;
        char c = 0;
        const PL_InputRead read = PL_Terminal_ReadByte(m_options.inputFd, 100, c);
        if (read == PL_InputRead::Closed) return false;
        if (read == PL_InputRead::NothingYet) continue;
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
        const std::string question = PL_Text_Printable(text, PL_LineEnds::Keep);
        if (!m_options.inputIsTerminal) {
            Write(m_options.out, question + " [y/N] no (no terminal to ask on)\n");
            return false;
        }
        Write(m_options.out, question + " [y/N] ");
    }
    std::string answer;
    return ReadAnswer(answer) && isYes(answer);
}

void PL_ConsoleHost::PostNotice(const std::string& url, int, int) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    Write(m_options.out, "Notice: " + PL_Text_Printable(url) + "\n");
    if (m_options.acceptNotice) {
        Write(m_options.out, "The notice is accepted (--accept-notice).\n");
        m_notice.Answer(true);
        return;
    }
    if (!m_options.inputIsTerminal) {
        Write(m_options.out, "The notice is refused: there is no terminal to ask on (--accept-notice accepts it).\n");
        m_notice.Answer(false);
        return;
    }
    Write(m_options.out, "Accept the notice? [y/N] ");
    // Asked on its own thread: the worker waits for the answer in slices and can be stopped meanwhile.
    m_noticeReader = std::thread([this] {
        std::string answer;
        const bool read = ReadAnswer(answer);
        m_notice.Answer(read && isYes(answer));
    });
}

void PL_ConsoleHost::LaunchGame() {
    m_launchRequested = true;
    std::lock_guard<std::mutex> guard(m_outputLock);
    EndStatusLine();
    Write(m_options.out, m_options.noDataPatch
                             ? "Patching skipped (-n); the game starts once the run has ended.\n"
                             : "The foreground patch is complete; the game starts once the run has ended.\n");
}
