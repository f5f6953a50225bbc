// The speed a player sees: nothing until a second of data says something, then the rate over the last
// few seconds, so a burst at the start or a slowdown later shows as what it is.

#include "base/rate_meter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(RateMeter, ShowsTheRateOverTheLastSecondsNotTheFirstBytes) {
    PL_RateMeter meter(5s, 1s);
    const auto t0 = PL_RateMeter::Clock::time_point{} + 100s;
    meter.Restart(t0, 0);
    // The first bytes arrive at once: no speed is claimed from them.
    EXPECT_LT(meter.Sample(t0 + 1ms, 10), 0);
    EXPECT_LT(meter.Sample(t0 + 900ms, 900), 0);
    // From a second on, the rate over what was measured.
    EXPECT_NEAR(meter.Sample(t0 + 2s, 2000), 1000.0, 1.0);
    // A steady 1000 B/s for 10 s, then 100 B/s: after 5 s of the slower pace only it counts.
    std::uint64_t count = 2000;
    auto t = t0 + 2s;
    for (int i = 0; i < 80; ++i) meter.Sample(t += 100ms, count += 100);
    for (int i = 0; i < 60; ++i) meter.Sample(t += 100ms, count += 10);
    EXPECT_NEAR(meter.Sample(t += 100ms, count += 10), 100.0, 5.0);
    // Nothing more arrives: the rate falls to 0 within the window.
    EXPECT_NEAR(meter.Sample(t + 6s, count), 0.0, 0.01);
}
