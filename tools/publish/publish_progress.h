#pragma once
// What the publisher tells while it works. On a terminal one line is redrawn in place (files done, bytes
// done of total, rate); otherwise, for logs and pipes, each finished file gets a plain line of its own.
// Called from every worker thread; the calls are serialised inside.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class PL_PublishProgress {
public:
    PL_PublishProgress(std::FILE* stream, std::size_t files, std::uint64_t bytes);

    // One file finished: "packed" (with its object's size) or "reused".
    void FileDone(const std::string& name, std::uint64_t size, bool reused, std::uint64_t packedSize);
    // Redraws the terminal line about once a second until Finish, so the elapsed time moves while large
    // files are compressed; does nothing when the stream is not a terminal.
    void StartTicking();
    // Ends the redrawn line so that later lines start on their own.
    void Finish();
    ~PL_PublishProgress();

private:
    void Redraw(bool force);
    void Tick();

    std::mutex m_lock;
    std::FILE* m_stream;
    bool m_terminal;
    std::size_t m_files;
    std::uint64_t m_bytes;
    std::size_t m_filesDone = 0;
    std::uint64_t m_bytesDone = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::thread m_ticker;
};
