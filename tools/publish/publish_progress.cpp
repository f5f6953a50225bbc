/*
 * Counts finished files and bytes and reports them, either as one redrawn terminal line or as one
 * log line per file. FileDone, called by the workers, and Tick, on its own thread, share the
 * counters and the stream under m_lock, which must be held when Redraw is called. Finish stops the
 * ticker and draws the last state, and the destructor calls it too, so the thread is joined in any
 * case.
 */
#include "publish/publish_progress.h"

#include "platform/terminal.h"

namespace {

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

PL_PublishProgress::PL_PublishProgress(std::FILE* stream, std::size_t files, std::uint64_t bytes)
    : m_stream(stream),
      m_terminal(PL_Terminal_IsTerminal(stream)),
      m_files(files),
      m_bytes(bytes),
      m_start(std::chrono::steady_clock::now()) {}

void PL_PublishProgress::FileDone(const std::string& name, std::uint64_t size, bool reused, std::uint64_t packedSize) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_filesDone;
    m_bytesDone += size;
    if (m_terminal) {
        // The last file forces a redraw, so the time limit in Redraw cannot swallow the final
        // count.
        Redraw(m_filesDone == m_files);
        return;
    }
    if (reused) {
        std::fprintf(m_stream, "[%zu/%zu] reused %s\n", m_filesDone, m_files, name.c_str());
    } else {
        std::fprintf(m_stream, "[%zu/%zu] packed %s (%llu -> %llu bytes)\n", m_filesDone, m_files, name.c_str(),
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(packedSize));
    }
    std::fflush(m_stream);
}

PL_PublishProgress::~PL_PublishProgress() { Finish(); }

void PL_PublishProgress::StartTicking() {
    // A running ticker is kept, since assigning to a joinable std::thread ends the program.
    if (m_terminal && !m_ticker.joinable()) {
        m_ticker = std::thread([this] { Tick(); });
    }
}

void PL_PublishProgress::Tick() {
    std::unique_lock<std::mutex> hold(m_lock);
    // The wait releases m_lock, so workers can report meanwhile. It returns false after a second
    // without Finish, which leads to a redraw, and true once m_finished is set.
    while (!m_wake.wait_for(hold, std::chrono::seconds(1), [this] { return m_finished; })) {
        Redraw(true);
    }
}

void PL_PublishProgress::Redraw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // Bytes give the share unless all files are empty; then files count, so 3 of 4 give 75%.
    const double percent = m_bytes > 0 ? 100.0 * static_cast<double>(m_bytesDone) / static_cast<double>(m_bytes)
                                       : 100.0 * static_cast<double>(m_filesDone) / static_cast<double>(m_files);
    const auto elapsed = static_cast<long>(seconds);
    // The return character goes back to the line's start, and the blanks at the end cover
    // leftovers of a longer line. 125 seconds show as "2:05".
    std::fprintf(m_stream, "\r%5.1f%%  %zu/%zu files  %.1f of %.1f MiB  %.1f MiB/s  %ld:%02ld   ", percent, m_filesDone,
                 m_files, MiB(m_bytesDone), MiB(m_bytes), seconds > 0 ? MiB(m_bytesDone) / seconds : 0.0, elapsed / 60,
                 elapsed % 60);
    std::fflush(m_stream);
}

void PL_PublishProgress::Finish() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_finished) {
            return;
        }
        // Set under the lock so the ticker cannot miss it between its test and its wait. The lock
        // is released before the join, because the ticker needs it to leave its loop.
        m_finished = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable()) {
        m_ticker.join();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_terminal && m_files > 0) {
        Redraw(true);
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
    }
}
