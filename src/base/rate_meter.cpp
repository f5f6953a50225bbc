#include "base/rate_meter.h"

namespace {
// Samples closer together than this add nothing to a rate over seconds.
constexpr auto kSampleSpacing = std::chrono::milliseconds(100);
}  // namespace

void PL_RateMeter::Restart(Clock::time_point now, std::uint64_t count) {
    m_start = now;
    m_samples.assign(1, {now, count});
}

double PL_RateMeter::Sample(Clock::time_point now, std::uint64_t count) {
    if (m_samples.empty()) Restart(now, count);
    if (now - m_samples.back().first >= kSampleSpacing) m_samples.emplace_back(now, count);
    // Keep one sample at or beyond the window's edge, so the rate always spans the whole window.
    while (m_samples.size() > 2 && now - m_samples[1].first >= m_window) m_samples.pop_front();
    if (now - m_start < m_firstAfter) return -1.0;
    const auto& [since, counted] = m_samples.front();
    const double seconds = std::chrono::duration<double>(now - since).count();
    if (seconds <= 0 || count < counted) return 0.0;
    return static_cast<double>(count - counted) / seconds;
}
