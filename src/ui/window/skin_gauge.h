#pragma once
// A progress bar that reveals its bar image from the left, value 0 to 10000. With the smooth style
// the shown value approaches the target exponentially (about a tenth of the way every 50 ms), driven
// by a timer that runs only while the bar is behind its target: an idle window costs nothing. A lower
// value, and the full value, are shown at once.

#include <wx/timer.h>

#include <chrono>

#include "ui/window/skin_window.h"

class PL_SkinGauge : public PL_SkinWindow {
public:
    static constexpr int kStepMs = 15;

    PL_SkinGauge(wxWindow* parent, wxWindowID id, long style);

    void SetValue(int value);
    int GetValue() const { return m_value; }
    int ShownValue() const { return m_shownValue; }
    bool IsAnimating() const { return m_timer.IsRunning(); }
    void SetBarImage(const wxImage& bar);

protected:
    wxSize DoGetBestSize() const override;
    void DrawContent(wxDC& dc) override;

private:
    // One step of the approach; false once there is nothing left to move.
    bool Step();
    float Now() const;

    wxImage m_barImage;
    wxBitmap m_barBitmap;
    int m_range = 10000;
    int m_value = 0;
    int m_shownValue = 0;
    float m_lastStepTime = 0;  // seconds on Now()'s clock
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
    wxTimer m_timer;
};
