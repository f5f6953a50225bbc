#include "ui/window/skin_button.h"

#include <wx/dcclient.h>

PL_SkinButton::PL_SkinButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : PL_SkinWindow(parent, id, wxBORDER_NONE, "PL_SkinButton") {
    Bind(wxEVT_LEFT_DOWN, &PL_SkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &PL_SkinButton::OnLeftUp, this);
    wxString plain = label;
    plain.Replace("&", "");
    SetLabel(plain);
}

void PL_SkinButton::SetLabel(const wxString& label) {
    wxWindow::SetLabel(label);
    Refresh();
}

bool PL_SkinButton::SetForegroundColour(const wxColour& colour) {
    const bool changed = PL_SkinWindow::SetForegroundColour(colour);
    Refresh();
    return changed;
}

void PL_SkinButton::SetImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled,
                              const wxImage& pressed) {
    SetStateImages(normal, hover, disabled);
    m_pressedImage = pressed;
    if (normal.IsOk()) SetSize(normal.GetWidth(), normal.GetHeight());
}

wxSize PL_SkinButton::DoGetBestSize() const {
    const wxString label = GetLabel();
    if (!label.empty()) {
        int width = 0, height = 0;
        GetTextExtent(label, &width, &height);
        return wxSize(width + 6, height + 6);
    }
    if (m_normalImage.IsOk()) return wxSize(m_normalImage.GetWidth(), m_normalImage.GetHeight());
    return wxSize(10, 10);
}

void PL_SkinButton::DrawContent(wxDC& dc) {
    const wxString label = GetLabel();
    if (label.empty()) return;
    dc.SetFont(GetFont());
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(label, &width, &height);
    const wxSize size = GetClientSize();
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxColour(128, 128, 128));
    dc.DrawText(label, (size.x - width) / 2, (size.y - height) / 2);
}

void PL_SkinButton::OnLeftDown(wxMouseEvent&) {
    if (!IsEnabled() || !m_pressedImage.IsOk()) return;
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    // Drawn at once and not remembered: the next paint shows the normal image again.
    wxClientDC dc(this);
    dc.DrawBitmap(wxBitmap(m_pressedImage.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL)), 0, 0, false);
}

void PL_SkinButton::OnLeftUp(wxMouseEvent&) {
    if (!IsEnabled()) return;
    Refresh();
    if (HasCapture()) ReleaseMouse();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}
