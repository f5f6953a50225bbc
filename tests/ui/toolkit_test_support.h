#pragma once
// The toolkit under a private X display for in-process window tests: one Xvfb and one initialised
// wxWidgets for the whole test program, and helpers that run its events for a while.

#include <wx/app.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/test_xvfb.h"

// The display the toolkit runs on.
const std::string& ToolkitDisplay();

inline void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

template <typename Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump(std::chrono::milliseconds(5));
    }
    return true;
}
