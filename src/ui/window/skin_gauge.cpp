#include "ui/window/skin_gauge.h"

#include <wx/gauge.h>

#include <algorithm>
#include <cstdint>

PL_SkinGauge::PL_SkinGauge(wxWindow* parent, wxWindowID id, long style)
    : PL_SkinWindow(parent, id, style, "PL_SkinGauge"), m_timer(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!Step()) m_timer.Stop();
    });
}

void PL_SkinGauge::SetBarImage(const wxImage& bar) {
    m_barImage = bar;
    m_barBitmap = bar.IsOk() ? wxBitmap(bar) : wxBitmap();
    if (bar.IsOk()) SetSize(bar.GetWidth(), bar.GetHeight());
    Refresh();
}

float PL_SkinGauge::Now() const {
    // Seconds since the gauge was made: a float of the system's uptime would lose the milliseconds.
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - m_epoch).count();
}

void PL_SkinGauge::SetValue(int value) {
    value = std::max(value, 0);
    if (value < m_shownValue || value == m_range) {
        m_shownValue = value;
        m_lastStepTime = 0;
    }
    m_value = value;
    Refresh();
    if ((GetWindowStyle() & wxGA_SMOOTH) && m_shownValue != m_value && !m_timer.IsRunning()) {
        // The approach starts from now, as it would have had the animation been running all along.
        m_lastStepTime = std::max(m_lastStepTime, Now() - kStepMs / 1000.0f);
        m_timer.Start(kStepMs);
    }
}

bool PL_SkinGauge::Step() {
    if (!(GetWindowStyle() & wxGA_SMOOTH)) return false;
    const int target = std::max(m_value, 0);
    const float now = Now();
    const float e = (now - m_lastStepTime) * 2;
    const float factor = std::max(0.0f, e < 1.0f ? e : 1.0f);
    const int next =
        static_cast<int>(factor * static_cast<float>(target - m_shownValue) + static_cast<float>(m_shownValue));
    const bool moved = next != m_shownValue;
    m_shownValue = next;
    const bool fullStep = e > 0.1f;
    if (fullStep) m_lastStepTime = now;
    if (moved) Refresh(false);
    // Truncation can leave the bar a few units short; once even a full step moves nothing, it has
    // caught up as far as it will.
    return m_shownValue != target && (moved || !fullStep);
}

wxSize PL_SkinGauge::DoGetBestSize() const {
    return m_backdrop.IsOk() ? wxSize(m_backdrop.GetWidth(), m_backdrop.GetHeight()) : wxSize(70, 30);
}

void PL_SkinGauge::DrawContent(wxDC& dc) {
    if (!m_barBitmap.IsOk()) return;
    const int v = (GetWindowStyle() & wxGA_SMOOTH) ? m_shownValue : m_value;
    const wxSize client = GetClientSize();
    const std::int64_t width = static_cast<std::int64_t>(v) * client.x / m_range;
    if (width <= 0) return;
    dc.SetClippingRegion(0, 0, static_cast<int>(std::min<std::int64_t>(width, client.x)), client.y);
    dc.DrawBitmap(m_barBitmap, 0, 0, false);
    dc.DestroyClippingRegion();
}
