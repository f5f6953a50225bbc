#pragma once
// The speed of a growing byte count over the last few seconds, as a player wants to see it: not the
// burst of the first bytes (a rate over a few milliseconds says nothing), and not the average since
// the start (which hides a download that has slowed down).

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

class PL_RateMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit PL_RateMeter(std::chrono::milliseconds window = std::chrono::seconds(5),
                          std::chrono::milliseconds firstAfter = std::chrono::milliseconds(500))
        : m_window(window), m_firstAfter(firstAfter) {}

    // Starts measuring from count bytes at now.
    void Restart(Clock::time_point now, std::uint64_t count);
    // Records the count at now. The bytes per second over the last window, once firstAfter has passed
    // since Restart; negative before.
    double Sample(Clock::time_point now, std::uint64_t count);

private:
    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_firstAfter;
    Clock::time_point m_start{};
    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_samples;
};
