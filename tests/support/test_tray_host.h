#pragma once
// A real notification area on a private X display: Debian's trayer, a strip 200 x 32 pixels at the
// screen's top-left corner whose first icon sits around (11, 16). Ended by its pid when the object goes.

#include <sys/types.h>

#include <string>

class PL_TestTrayHost {
public:
    static constexpr int kFirstIconX = 11, kFirstIconY = 16;

    explicit PL_TestTrayHost(const std::string& display);
    ~PL_TestTrayHost();
    PL_TestTrayHost(const PL_TestTrayHost&) = delete;
    PL_TestTrayHost& operator=(const PL_TestTrayHost&) = delete;

    // True once the tray owns the display's notification-area selection.
    bool Running() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

// Runs xdotool with these arguments on the display; its exit code.
int PL_TestXdotool(const std::string& display, const std::string& arguments);
