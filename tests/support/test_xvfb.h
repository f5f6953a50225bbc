#pragma once
// A private X display for window tests: Xvfb on the first free display number (it picks the number
// itself and tells us through a pipe), ended by its pid when the object goes.

#include <sys/types.h>

#include <string>

class PL_TestXvfb {
public:
    PL_TestXvfb();
    ~PL_TestXvfb();
    PL_TestXvfb(const PL_TestXvfb&) = delete;
    PL_TestXvfb& operator=(const PL_TestXvfb&) = delete;

    bool Running() const { return m_pid > 0 && !m_display.empty(); }
    // ":N", for the DISPLAY variable.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
